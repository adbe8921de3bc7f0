#include "PictureView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

PictureView::PictureView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void PictureView::setImage(const QImage& image)
{
    const QRect before = pictureRect();
    m_image = image;
    const QRect after = pictureRect();
    // The next picture of a stream covers what the one before did: only
    // that is painted again (the overlay's labels above it included).
    if (!after.isEmpty() && after == before)
        update(after);
    else
        update();
}

void PictureView::setScalesProportionally(bool on)
{
    m_proportional = on;
    update();
}

QRect PictureView::pictureRect() const
{
    if (m_image.isNull())
        return {};
    if (!m_proportional)
        return rect();
    QSize s = m_image.size().scaled(size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s);
}

void PictureView::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const QRect target = pictureRect();
    // Black only where the picture leaves room: filling below it first
    // would paint every pixel twice.
    const QRegion free = QRegion(event->rect()) - QRegion(target);
    for (const QRect& r : free)
        p.fillRect(r, Qt::black);
    if (m_image.isNull())
        return;
    // At the picture's own size (the stream's at 1x) the raster engine copies
    // the rows as they are, the hint notwithstanding; it only matters when
    // the picture is scaled, a high-density screen included.
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, m_image);
}
