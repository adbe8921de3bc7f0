#pragma once
#include <QColor>

class QAbstractButton;

// The two title colours of the window's buttons: orange marks the selected or
// hovered button, gray the others. Cyan marks the connected / active entry of
// a list.
namespace TitleColor {
inline QColor orange() { return QColor::fromRgbF(1.0f, 0.5f, 0.0f); }
inline QColor gray() { return QColor::fromRgbF(0.5f, 0.5f, 0.5f); }
inline QColor cyan() { return QColor::fromRgbF(0.0f, 1.0f, 1.0f); }
inline QColor white() { return QColor(Qt::white); }
}

// Gives the whole title of the button the colour, keeping its text (and any
// line breaks or leading blanks in it) as it is.
void SetButtonTitleColor(QAbstractButton* button, const QColor& colour);

// The colour last set on the button's title (tests and the album tabs read it).
QColor ButtonTitleColor(const QAbstractButton* button);
