/*
 * Paints each grid item from its entry dictionary and turns a double click inside it into a call
 * on the delegate. Painting goes from back to front: alternate colour, selection frame, focus
 * frame, then the contents, laid out as a row or a tile by the proportions of the box. Item sizes
 * come from the grid controller, so the layout chosen here follows from the size set there.
 * Pictures of any accepted kind are first turned into a pixmap, and a null one simply draws
 * nothing.
 */
#include "myIconViewBox.h"

#include "NamedImage.h"
#include "myIconCollectionItem.h"
#include "myIconGridController.h"
#include "myIconListModel.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {
constexpr int kMargin = 6;

// An absent key arrives as an invalid variant and ends in the default branch, so a missing picture
// yields a null pixmap.
QPixmap iconOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QPixmap:
        return value.value<QPixmap>();
    case QMetaType::QImage:
        return QPixmap::fromImage(value.value<QImage>());
    case QMetaType::QString: {
        const QString name = value.toString();
        return name.isEmpty() ? QPixmap() : NamedImage::pixmap(name);
    }
    default:
        return {};
    }
}

// Text that names no colour, including the empty text of an absent key, falls back to white.
QColor colourOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::QColor)
        return value.value<QColor>();
    const QColor named(value.toString());
    return named.isValid() ? named : QColor(Qt::white);
}

// Draws the picture scaled to fit the rectangle, centred, keeping its shape.
void drawFitted(QPainter* painter, const QRect& area, const QPixmap& pixmap)
{
    if (pixmap.isNull() || area.isEmpty())
        return;
    // Measured in logical pixels: a 96 pixel wide pixmap with a device pixel ratio of 2 counts as
    // 48.
    const QSizeF logical = pixmap.deviceIndependentSize();
    QSizeF size = logical;
    // Only shrinks. A 100x50 picture in a 48x48 area becomes 48x24, placed 12 below the top; a
    // 24x24 one keeps its size and is centred.
    if (size.width() > area.width() || size.height() > area.height())
        size.scale(area.size(), Qt::KeepAspectRatio);
    const QRectF target(area.x() + (area.width() - size.width()) / 2.0,
                        area.y() + (area.height() - size.height()) / 2.0, size.width(), size.height());
    // The source rectangle is in the pixmap's own pixels, unlike the logical target, so
    // high-density pictures are drawn whole.
    painter->drawPixmap(target, pixmap, QRectF(pixmap.rect()));
}
}

myIconViewBox::myIconViewBox(myIconGridController* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

QSize myIconViewBox::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QSize size = m_grid ? m_grid->itemSize() : QSize();
    return size.isValid() && !size.isEmpty() ? size : QStyledItemDelegate::sizeHint(option, index);
}

void myIconViewBox::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariantMap entry = index.data(myIconListModel::EntryRole).toMap();
    const QRect box = option.rect;

    // The view paints its items with a shared painter; the pen, font and hints changed below must
    // not reach the next one.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);

    if (m_grid) {
        const QList<QColor> colours = m_grid->backgroundColors();
        // With alternate colours off the list holds a single colour, which is not painted, so what
        // lies behind the grid stays visible.
        if (colours.size() > 1)
            painter->fillRect(box, colours.at(index.row() % colours.size()));
    }
    if (option.state & QStyle::State_Selected) {
        QPainterPath path;
        path.addRoundedRect(QRectF(box).adjusted(1.5, 1.5, -1.5, -1.5), 6, 6);
        QColor fill(255, 128, 0, 56);
        painter->fillPath(path, fill);
        painter->setPen(QPen(QColor(255, 128, 0, 200), 1.5));
        painter->drawPath(path);
    }
    if (option.state & QStyle::State_HasFocus) {
        // The keyboard's current item, selected or not.
        QPainterPath path;
        // Inset further than the selection frame, so both can be seen on an item that is selected
        // and current.
        path.addRoundedRect(QRectF(box).adjusted(3.5, 3.5, -3.5, -3.5), 5, 5);
        painter->setPen(QPen(QColor(255, 128, 0, 230), 1.0, Qt::DashLine));
        painter->drawPath(path);
    }

    const QColor text = colourOf(entry.value(QStringLiteral("color")));
    // A 150x128 item is a tile, as 150 is not above 256; a 60 high item becomes a row from 121
    // wide.
    if (box.width() > 2 * box.height())
        paintRow(painter, box, entry, text);
    else
        paintTile(painter, box, entry, text);
    painter->restore();
}

void myIconViewBox::paintRow(QPainter* painter, const QRect& box, const QVariantMap& entry, const QColor& text) const
{
    // In a row 60 high this gives min(48, 48) = 48, so the icon exactly fills the height between
    // the margins.
    const int iconSide = std::min(48, box.height() - 2 * kMargin);
    const QRect iconRect(box.x() + kMargin, box.y() + (box.height() - iconSide) / 2, iconSide, iconSide);
    drawFitted(painter, iconRect, iconOf(entry.value(QStringLiteral("icon"))));

    const int signalSide = std::min(24, box.height() - 2 * kMargin);
    const QRect signalRect(box.right() - kMargin - signalSide, box.y() + (box.height() - signalSide) / 2, signalSide,
                           signalSide);
    drawFitted(painter, signalRect, iconOf(entry.value(QStringLiteral("signal"))));

    const int textLeft = iconRect.right() + 1 + 2 * kMargin;
    // The text takes what lies between icon and signal, and that room is kept even when there is
    // no signal picture. In a 300x60 box at the origin, text starts at 66 and the signal at 269,
    // leaving 269 - 6 - 66 = 197.
    const QRect textRect(textLeft, box.y() + kMargin, signalRect.left() - kMargin - textLeft,
                         box.height() - 2 * kMargin);
    const QString name = entry.value(QStringLiteral("name")).toString();
    const QString status = entry.value(QStringLiteral("status")).toString();

    QFont nameFont = painter->font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.1);
    painter->setFont(nameFont);
    painter->setPen(text);
    const QFontMetrics nameMetrics(nameFont);
    // Without a status the name is centred over the full height instead of sitting in the upper
    // half.
    if (status.isEmpty()) {
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                          nameMetrics.elidedText(name, Qt::ElideRight, textRect.width()));
        return;
    }
    QRect nameRect = textRect;
    nameRect.setBottom(textRect.center().y());
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignBottom,
                      nameMetrics.elidedText(name, Qt::ElideRight, textRect.width()));

    // Starts from the enlarged bold name font, so bold is undone and the factor applies to that
    // size: 10 points become 11 for the name and about 9 here.
    QFont statusFont = painter->font();
    statusFont.setBold(false);
    statusFont.setPointSizeF(nameFont.pointSizeF() * 0.82);
    painter->setFont(statusFont);
    QColor dim = text;
    dim.setAlphaF(0.75f);
    painter->setPen(dim);
    QRect statusRect = textRect;
    statusRect.setTop(textRect.center().y() + 2);
    painter->drawText(statusRect, Qt::AlignLeft | Qt::AlignTop,
                      QFontMetrics(statusFont).elidedText(status, Qt::ElideRight, textRect.width()));
}

void myIconViewBox::paintTile(QPainter* painter, const QRect& box, const QVariantMap& entry, const QColor& text) const
{
    const QFontMetrics metrics(painter->font());
    const QString name = entry.value(QStringLiteral("name")).toString();
    const QString status = entry.value(QStringLiteral("status")).toString();
    const int lines = status.isEmpty() ? 1 : 2;
    // The text is reserved first and the icon gets the rest: in a box 128 high with 16 high lines,
    // 94 without a status and 78 with one.
    const int textHeight = lines * metrics.height();

    const QRect iconRect(box.x() + kMargin, box.y() + kMargin, box.width() - 2 * kMargin,
                         box.height() - 3 * kMargin - textHeight);
    drawFitted(painter, iconRect, iconOf(entry.value(QStringLiteral("icon"))));

    const QPixmap signal = iconOf(entry.value(QStringLiteral("signal")));
    // Drawn after the icon, so it lies over the icon's top right corner.
    if (!signal.isNull())
        drawFitted(painter, QRect(box.right() - kMargin - 20, box.y() + kMargin, 20, 20), signal);

    painter->setPen(text);
    QRect nameRect(box.x() + kMargin, iconRect.bottom() + 1 + kMargin / 2, box.width() - 2 * kMargin, metrics.height());
    // Eliding in the middle keeps both the beginning and the end of a long name readable.
    painter->drawText(nameRect, Qt::AlignHCenter | Qt::AlignTop,
                      metrics.elidedText(name, Qt::ElideMiddle, nameRect.width()));
    if (!status.isEmpty()) {
        QColor dim = text;
        dim.setAlphaF(0.75f);
        painter->setPen(dim);
        painter->drawText(nameRect.translated(0, metrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                          metrics.elidedText(status, Qt::ElideRight, nameRect.width()));
    }
}

bool myIconViewBox::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The whole box is the hit area: the click is the item's wherever it
        // landed inside it.
        if (option.rect.contains(mouse->position().toPoint()) && index.isValid()) {
            if (delegate)
                delegate->doubleClick(index);
            // Consumes the double click even when no delegate is set; other events go to the stock
            // handling.
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
