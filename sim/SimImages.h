#pragma once
#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QString>

// Real JPEG pictures made with QPainter: thumbnails, photo contents and the
// live preview of the JPEG stream mode.
class SimImages {
public:
    // 160x120, always at least 2000 bytes.
    static QByteArray thumbnail(const QString& label, quint32 seed);
    // A whole JPEG of fewer than 2000 bytes.
    static QByteArray tinyThumbnail(quint32 seed);
    // jpeg with the frame header's height and width replaced (a null array
    // when it has no frame header).
    static QByteArray withDimensions(const QByteArray& jpeg, quint16 width, quint16 height);
    // A photo's content (width x height).
    static QByteArray photo(const QString& label, quint32 seed, int width = 640, int height = 480);
    // The preview ("/mjpeg/amba.jpg"): the camera name and the clock.
    static QByteArray preview(const QString& cameraName, const QDateTime& now, int frame,
                              const QColor& background = QColor(20, 40, 70));
};
