#pragma once
#include <QLineEdit>
#include <QPointer>

#include <QDateTimeEdit>

// A clickable date or time text. A press (or Space, Return, Enter, which also
// put the focus into the picker) loads "<date text> <time text>"
// (read as "yyyy/MM/dd hh:mm a") into the picker and shows the pop-up view.
// Both the date and the time field are wired to the same pop-up, fields and
// picker.
class myDTString : public QLineEdit {
    Q_OBJECT
public:
    explicit myDTString(QWidget* parent = nullptr);

    void setSetingView(QWidget* view) { seting_view = view; }
    void setDateText(QLineEdit* field) { DateText = field; }
    void setTimeText(QLineEdit* field) { TimeText = field; }
    void setDateTimePicker(QDateTimeEdit* picker) { DateTimePicker = picker; }

    // The date the two texts stand for; invalid when they do not read as one.
    static QDateTime parseDateTime(const QString& date, const QString& time);

    QPointer<QWidget> seting_view;
    QPointer<QLineEdit> DateText;
    QPointer<QLineEdit> TimeText;
    QPointer<QDateTimeEdit> DateTimePicker;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void openPicker();
};
