#include "myScrollView.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>

myScrollView::myScrollView(QWidget* parent) : QScrollArea(parent)
{
    // The control that takes the focus comes into view, however it came by
    // it (Tab from outside the area, a wrap of the Tab order, a program).
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && widget() && widget()->isAncestorOf(now))
            ensureWidgetVisible(now);
    });
}

myScrollView::~myScrollView() = default;

void myScrollView::setBackgroundGradient(const QGradientStops& stops)
{
    backgroundGradient = std::make_unique<QGradientStops>(stops);
    letGradientShowThrough();
    viewport()->update();
}

void myScrollView::clearBackgroundGradient()
{
    backgroundGradient.reset();
    if (m_unfilledContent && m_unfilledContent == widget())
        m_unfilledContent->setAutoFillBackground(true);
    m_unfilledContent = nullptr;
    viewport()->update();
}

void myScrollView::letGradientShowThrough()
{
    // setWidget() turns the content's background fill on, which would cover
    // the gradient; the content may be set before or after the gradient.
    QWidget* content = widget();
    if (content && content->autoFillBackground()) {
        content->setAutoFillBackground(false);
        m_unfilledContent = content;
    }
}

void myScrollView::paintEvent(QPaintEvent* event)
{
    if (!backgroundGradient) {
        QScrollArea::paintEvent(event);
        return;
    }
    letGradientShowThrough();
    // The viewport is the visible part; rising from its bottom edge to its top.
    QPainter painter(viewport());
    const QRect visible = viewport()->rect();
    QLinearGradient gradient(visible.bottomLeft(), visible.topLeft());
    gradient.setStops(*backgroundGradient);
    painter.fillRect(visible, gradient);
}
