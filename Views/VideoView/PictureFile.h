#pragma once
#include <QDateTime>
#include <QImage>
#include <QString>

// Saving a picture of the live stream.
namespace PictureFile {
// "<camera name>_yyyyMMdd_HHmmss.png"; characters of the name that do not
// belong in a file name (path separators, control characters, anything but
// letters, digits, space, '-', '_' and '.') become '_', and a name that is
// empty or only dots becomes "Camera".
QString defaultName(const QString& cameraName, const QDateTime& at);

// Writes the picture as PNG at its own resolution. The file appears whole
// or not at all: it is written beside its place and moved there at the end,
// and a failed write leaves neither it nor a partial file. On failure
// *error (if given) says why.
bool writePng(const QImage& picture, const QString& path, QString* error = nullptr);
}
