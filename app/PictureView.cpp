#include "PictureView.h"

#include <QPainter>

PictureView::PictureView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void PictureView::setImage(const QImage& image)
{
    m_image = image;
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

void PictureView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!m_image.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(pictureRect(), m_image);
    }
}
