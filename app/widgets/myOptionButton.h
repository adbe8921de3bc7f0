#pragma once
#include <QPushButton>

// A push button whose title turns orange while the pointer is over it and is
// gray otherwise. Drawing is the stock button's.
class myOptionButton : public QPushButton {
    Q_OBJECT
public:
    explicit myOptionButton(QWidget* parent = nullptr);
    explicit myOptionButton(const QString& text, QWidget* parent = nullptr);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};
