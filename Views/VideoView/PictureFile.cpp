/*
 * Makes a file name from a camera name and a time, and saves an image as PNG through a temporary
 * file that takes the target's place only on commit.
 */
#include "PictureFile.h"

#include <QImageWriter>
#include <QSaveFile>

QString PictureFile::defaultName(const QString& cameraName, const QDateTime& at)
{
    QString name;
    name.reserve(cameraName.size());
    for (const QChar ch : cameraName) {
        const bool keep = ch.isLetterOrNumber() || ch == QLatin1Char(' ') || ch == QLatin1Char('-') ||
                          ch == QLatin1Char('_') || ch == QLatin1Char('.');
        name.append(keep ? ch : QLatin1Char('_'));
    }
    // Runs before the dot check: a name of only spaces becomes empty here, the loop below then
    // leaves onlyDots true, and the fallback name applies.
    name = name.trimmed();
    bool onlyDots = true;
    for (const QChar ch : std::as_const(name))
        onlyDots = onlyDots && ch == QLatin1Char('.');
    if (onlyDots)
        name = QStringLiteral("Camera");
    return name + at.toString(QStringLiteral("_yyyyMMdd_HHmmss")) + QStringLiteral(".png");
}

bool PictureFile::writePng(const QImage& picture, const QString& path, QString* error)
{
    auto failed = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (picture.isNull())
        return failed(QStringLiteral("no picture"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());
    QImageWriter writer(&file, "png");
    if (!writer.write(picture)) {
        // Discards what was written so far, so an existing file at the path stays as it was.
        file.cancelWriting();
        return failed(writer.errorString());
    }
    if (!file.commit())
        return failed(file.errorString());
    return true;
}
