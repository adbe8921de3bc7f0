#pragma once
#include <QIcon>
#include <QPixmap>
#include <QString>

class QLabel;

// Image resources by the names the app uses, exactly as written (blanks and
// doubled underscores included). A name without an image gives a null pixmap
// and one log line.
class NamedImage {
public:
    static QPixmap pixmap(const QString& name);
    static QIcon icon(const QString& name);
    static bool exists(const QString& name);
    // Shows the image in label (nothing for a null label).
    static void setOn(QLabel* label, const QString& name);
};
