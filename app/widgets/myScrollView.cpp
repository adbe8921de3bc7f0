#include "myScrollView.h"

#include <QLinearGradient>
#include <QPainter>

myScrollView::myScrollView(QWidget* parent)
    : QScrollArea(parent)
{
}

myScrollView::~myScrollView() = default;

void myScrollView::setBackgroundGradient(const QGradientStops& stops)
{
    backgroundGradient = std::make_unique<QGradientStops>(stops);
    viewport()->update();
}

void myScrollView::clearBackgroundGradient()
{
    backgroundGradient.reset();
    viewport()->update();
}

void myScrollView::paintEvent(QPaintEvent* event)
{
    if (!backgroundGradient) {
        QScrollArea::paintEvent(event);
        return;
    }
    // The viewport is the visible part; rising from its bottom edge to its top.
    QPainter painter(viewport());
    const QRect visible = viewport()->rect();
    QLinearGradient gradient(visible.bottomLeft(), visible.topLeft());
    gradient.setStops(*backgroundGradient);
    painter.fillRect(visible, gradient);
}
