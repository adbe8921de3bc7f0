#pragma once
#include <QIcon>
#include <QPixmap>
#include <QString>

// Image resources by the names the app uses, exactly as written (blanks and
// doubled underscores included). A name without an image gives a null pixmap
// and one log line.
class NamedImage {
public:
    static QPixmap pixmap(const QString& name);
    // One icon per name for the life of the process (main thread only): a
    // fresh QIcon per call would put its pixmaps into Qt's pixmap cache
    // under a new key every time, and the status poll sets icons every
    // second.
    static QIcon icon(const QString& name);
    static bool exists(const QString& name);
    // Shows the image in label (nothing for a null label).
    template <class Label>   // a QLabel (this library has no widgets)
    static void setOn(Label* label, const QString& name)
    {
        if (label)
            label->setPixmap(pixmap(name));
    }
};
