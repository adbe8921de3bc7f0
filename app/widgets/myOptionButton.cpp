/*
 * Recolours a push button's title as the pointer enters and leaves. It starts out gray, and both
 * handlers still pass the event on, so the stock hover behaviour is kept.
 */
#include "myOptionButton.h"

#include "SetButtonTitleColor.h"

myOptionButton::myOptionButton(QWidget* parent) : myOptionButton(QString(), parent) {}

myOptionButton::myOptionButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    setAttribute(Qt::WA_Hover);
    SetButtonTitleColor(this, TitleColor::gray());
}

void myOptionButton::enterEvent(QEnterEvent* event)
{
    SetButtonTitleColor(this, TitleColor::orange());
    QPushButton::enterEvent(event);
}

void myOptionButton::leaveEvent(QEvent* event)
{
    SetButtonTitleColor(this, TitleColor::gray());
    QPushButton::leaveEvent(event);
}
