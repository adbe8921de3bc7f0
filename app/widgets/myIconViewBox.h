#pragma once
#include <QSize>
#include <QStyledItemDelegate>

class myIconCollectionItem;
class myIconGridController;

// Draws one grid item (its box): "icon" (an image name, QImage or QPixmap),
// "name", "status", "signal" (an image name) and "color" (the text colour; a
// QColor or a colour name, white when absent). Every point inside the box
// belongs to the box, so a double click anywhere on the item - icon, label or
// empty space - is caught here and told to the delegate.
class myIconViewBox final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit myIconViewBox(myIconGridController* grid);

    myIconCollectionItem* delegate = nullptr;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    void paintRow(QPainter* painter, const QRect& box, const QVariantMap& entry, const QColor& text) const;
    void paintTile(QPainter* painter, const QRect& box, const QVariantMap& entry, const QColor& text) const;

    myIconGridController* m_grid;
};
