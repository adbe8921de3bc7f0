/*
 * Fills a format in one pass from left to right, so text inserted from args is never searched for
 * placeholders itself.
 */
#include "FormatText.h"

QString FormatText(const QString& format, const QStringList& args)
{
    QString out;
    out.reserve(format.size() + 32);
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c != u'%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        const QStringView rest = QStringView(format).mid(i + 1);
        qsizetype len = 0;
        if (rest.startsWith(u'@') || rest.startsWith(u'd') || rest.startsWith(u's'))
            len = 1;
        else if (rest.startsWith(u"ld"))
            len = 2;
        else if (rest.startsWith(u'%')) {
            out += u'%';
            ++i;
            continue;
        }
        // An unknown specifier keeps its percent sign, and what follows is copied as plain text:
        // "5%x" stays "5%x".
        if (len == 0) {
            out += c;
            continue;
        }
        // A placeholder with no argument left is dropped: "%d of %d" with just "3" gives "3 of ".
        if (next < args.size())
            out += args.at(next);
        ++next;
        i += len;
    }
    return out;
}
