/*
 * Applies one character rule, allowedChar, to whole texts, to filtering and to each edit of a
 * Setup field.
 */
#include "CameraText.h"

namespace CameraText {

bool allowedChar(QChar c)
{
    // Characters beyond 16 bits arrive as two surrogates, both above 0x7e, so they are dropped
    // whole.
    const char16_t u = c.unicode();
    return u >= 0x20 && u <= 0x7e && u != u'&' && u != u'<' && u != u'>';
}

bool plainText(const QString& text)
{
    for (const QChar c : text)
        if (!allowedChar(c))
            return false;
    return true;
}

QString keepAllowed(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text)
        if (allowedChar(c))
            kept.append(c);
    return kept;
}

QString filterTyped(Field field, const QString& typed, const QString& previous)
{
    if (field == Field::CameraName) {
        // The length is tested first, so "QLT" becomes "QLT-" instead of restoring previous.
        if (typed.size() < kCameraNamePrefix.size())
            return QString(kCameraNamePrefix);
        if (!typed.startsWith(kCameraNamePrefix))
            return previous;
    }
    return keepAllowed(typed);
}

}
