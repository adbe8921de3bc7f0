#include "myDTString.h"

#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>

myDTString::myDTString(QWidget* parent) : QLineEdit(parent)
{
    // The text is only ever changed through the picker.
    setReadOnly(true);
    setCursor(Qt::PointingHandCursor);
}

QDateTime myDTString::parseDateTime(const QString& date, const QString& time)
{
    const QString text = date + QLatin1Char(' ') + time;
    const QString format = QStringLiteral("yyyy/MM/dd hh:mm AP");
    // The time text carries the AM/PM marker of the locale that wrote it;
    // fall back to the C locale's "AM"/"PM".
    QDateTime value = QLocale::system().toDateTime(text, format);
    if (!value.isValid())
        value = QLocale::c().toDateTime(text, format);
    return value;
}

void myDTString::mousePressEvent(QMouseEvent* event)
{
    QLineEdit::mousePressEvent(event);
    openPicker();
}

void myDTString::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        openPicker();
        if (DateTimePicker && DateTimePicker->isVisible())
            DateTimePicker->setFocus(Qt::OtherFocusReason);
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

void myDTString::openPicker()
{
    if (DateTimePicker && DateText && TimeText) {
        const QDateTime value = parseDateTime(DateText->text(), TimeText->text());
        // A text that does not read as a date leaves the picker as it was.
        if (value.isValid())
            DateTimePicker->setDateTime(value);
    }
    if (seting_view) {
        seting_view->show();
        seting_view->raise();
    }
}
