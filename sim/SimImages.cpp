/*
 * Paints small scenes in memory and encodes them as JPEG for thumbnails, photo contents and
 * preview frames. The still pictures pass from a seeded scene through one shared encoder, so the
 * same seed, size and label paint the same pixels again. One function paints nothing and instead
 * patches the size fields of finished JPEG bytes. No state is kept between calls.
 */
#include "SimImages.h"
#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

namespace {
QByteArray toJpeg(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", quality);
    return bytes;
}

// A scene with some texture so that the JPEG is not trivially small.
QImage scene(int w, int h, quint32 seed, const QString& label)
{
    QImage image(w, h, QImage::Format_RGB32);
    // Seeding from the caller's number makes the noise repeatable; seed 0 shares the noise of seed
    // 1.
    QRandomGenerator rng(seed ? seed : 1);
    const QColor base = QColor::fromHsv(static_cast<int>(seed % 360), 160, 200);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Noise of 0 to 47 per pixel compresses badly, which gives the file its bulk.
            const int n = static_cast<int>(rng.bounded(48));
            line[x] = qRgb(qBound(0, base.red() * x / qMax(1, w) + n, 255),
                           qBound(0, base.green() * y / qMax(1, h) + n, 255), qBound(0, base.blue() - n, 255));
        }
    }
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(qMax(10, h / 8));
    p.setFont(font);
    p.drawText(image.rect(), Qt::AlignCenter | Qt::TextWordWrap, label);
    return image;
}
}

QByteArray SimImages::thumbnail(const QString& label, quint32 seed)
{
    QByteArray jpeg = toJpeg(scene(160, 120, seed, label), 90);
    // The same seed and label repaint the same scene, so only the higher quality makes the file
    // larger.
    if (jpeg.size() < 2000)
        jpeg = toJpeg(scene(160, 120, seed, label), 100);
    return jpeg;
}

QByteArray SimImages::tinyThumbnail(quint32 seed)
{
    // Tries 16x12, 8x6, 4x3 and 2x1; side 1 would give a height of 0.
    for (int side = 16; side > 1; side /= 2) {
        const QByteArray jpeg = toJpeg(scene(side, side * 3 / 4, seed, QString()), 30);
        if (jpeg.size() < 2000)
            return jpeg;
    }
    return {};
}

QByteArray SimImages::withDimensions(const QByteArray& jpeg, quint16 width, quint16 height)
{
    // Segments after SOI: FF, marker, 16-bit length (including itself), data.
    qsizetype pos = 2;
    while (pos + 4 <= jpeg.size() && static_cast<uchar>(jpeg[pos]) == 0xFF) {
        const uchar marker = static_cast<uchar>(jpeg[pos + 1]);
        const int length = (static_cast<uchar>(jpeg[pos + 2]) << 8) | static_cast<uchar>(jpeg[pos + 3]);
        // SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC): precision, height, width.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            // The fields end at pos + 8, so a header cut short is refused before anything is
            // written.
            if (pos + 9 > jpeg.size())
                return {};
            QByteArray out = jpeg;
            out[pos + 5] = static_cast<char>(height >> 8);
            out[pos + 6] = static_cast<char>(height & 0xFF);
            out[pos + 7] = static_cast<char>(width >> 8);
            out[pos + 8] = static_cast<char>(width & 0xFF);
            return out;
        }
        if (marker == 0xDA)   // the picture data begins: no frame header before it
            return {};
        // The length counts its own two bytes but not the marker: a segment of length 16 at 2
        // leads to 20.
        pos += 2 + length;
    }
    return {};
}

QByteArray SimImages::photo(const QString& label, quint32 seed, int width, int height)
{
    return toJpeg(scene(width, height, seed, label), 85);
}

QByteArray SimImages::preview(const QString& cameraName, const QDateTime& now, int frame, const QColor& background)
{
    // The bar moves 12 pixels a frame and repeats after 36: frame 35 starts at 420, frame 36 at 0
    // again.
    QImage image(432, 240, QImage::Format_RGB32);
    image.fill(background);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A moving bar so successive pictures differ even within one second.
    p.fillRect((frame * 12) % 432, 200, 40, 20, QColor(240, 160, 40));
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(30);
    p.setFont(font);
    p.drawText(QRect(0, 30, 432, 60), Qt::AlignCenter, cameraName);
    font.setPixelSize(40);
    p.setFont(font);
    p.drawText(QRect(0, 100, 432, 60), Qt::AlignCenter, now.toString(QStringLiteral("HH:mm:ss")));
    p.end();
    return toJpeg(image, 80);
}
