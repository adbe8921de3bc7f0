#include "mImageView.h"

#include "Log.h"

#include <QChildEvent>
#include <QMouseEvent>

mImageView::mImageView(QWidget* parent) : QLabel(parent)
{
    // A preview fills its tile, as the tile is laid out in the picture's shape.
    setScaledContents(true);
}

int mImageView::quarterFor(int x, int y, int w, int h)
{
    // Halves compared exactly as the tiles were laid out: a parent of odd
    // size has no tile at its half and so reports 0 there.
    const double halfW = w / 2.0;
    const double halfH = h / 2.0;
    if (x == 0 && y == 0)
        return 1;
    if (x == halfW && y == 0)
        return 2;
    if (x == 0 && y == halfH)
        return 3;
    if (x == halfW && y == halfH)
        return 4;
    return 0;
}

void mImageView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QLabel::mouseDoubleClickEvent(event);
    const QPoint origin = pos();
    const QWidget* parent = parentWidget();
    const int quarter = parent ? quarterFor(origin.x(), origin.y(), parent->width(), parent->height()) : 0;
    Log::f("mouseDown %f %f", double(origin.x()), double(origin.y()));
    if (m_handler)
        m_handler(quarter);
}

void mImageView::childEvent(QChildEvent* event)
{
    // Labels or overlays put on the tile must not take its clicks.
    if (event->added() && event->child()->isWidgetType())
        static_cast<QWidget*>(event->child())->setAttribute(Qt::WA_TransparentForMouseEvents);
    QLabel::childEvent(event);
}
