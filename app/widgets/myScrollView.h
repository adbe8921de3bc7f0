#pragma once
#include <QGradientStops>
#include <QPointer>
#include <QScrollArea>

#include <memory>

// A scroll area that can paint a vertical gradient (stop 0 at the bottom,
// stop 1 at the top) over the visible part behind its content. Without one
// it draws nothing of its own. While a gradient is set, the content widget
// does not fill its own background, so the gradient shows through. A control
// of the content that takes the focus is scrolled into view.
class myScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit myScrollView(QWidget* parent = nullptr);
    ~myScrollView() override;

    void setBackgroundGradient(const QGradientStops& stops);
    void clearBackgroundGradient();
    bool hasBackgroundGradient() const { return backgroundGradient != nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void letGradientShowThrough();

    std::unique_ptr<QGradientStops> backgroundGradient;
    // The content whose background fill was turned off for the gradient.
    QPointer<QWidget> m_unfilledContent;
};
