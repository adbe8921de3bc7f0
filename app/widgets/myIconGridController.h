#pragma once
#include <QColor>
#include <QList>
#include <QSize>
#include <QVariantMap>
#include <QWidget>

class QListView;
class myIconListModel;
class myIconViewBox;
class myIconCollectionItem;

// What the three list controllers share: an icon grid (collectionView) over a
// list of dictionaries (arrayController), the box that draws each item and
// catches double clicks, sorting by "name" and alternate background colours.
// Embed the controller itself (it is the grid's view) in its container.
class myIconGridController : public QWidget {
    Q_OBJECT
public:
    explicit myIconGridController(QWidget* parent = nullptr);
    ~myIconGridController() override;

    QListView* collectionView() const { return m_collectionView; }
    myIconListModel* arrayController() const { return m_arrayController; }

    // Replaces the shown entries.
    void setEntries(const QList<QVariantMap>& entries);
    // The shown entries, in shown order.
    QList<QVariantMap> entries() const;

    // 0: by "name" ascending, any other value: descending; case ignored.
    void setSortingMode(quint64 mode);
    quint64 sortingMode() const;

    // On: items alternate between the grid colour and light gray; off: the
    // grid's own background colours, as remembered at creation.
    void setAlternateColors(bool on);
    bool alternateColors() const { return m_alternateColors; }
    QList<QColor> backgroundColors() const { return m_backgroundColors; }
    QList<QColor> savedAlternateColors() const { return m_savedAlternateColors; }

    // Items wider than twice their height are drawn as rows (icon, texts,
    // signal); others as tiles (icon above the name). A row item follows the
    // grid's width when its width is 0.
    void setItemSize(const QSize& size);
    QSize itemSize() const;

    // The double-click chain ends here (and Return or Enter on the current
    // item): logs the entry's name and hands the entry to the subclass.
    void doubleClick(const QModelIndex& index);

protected:
    virtual void entryDoubleClicked(const QVariantMap& entry) = 0;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyItemSize();

    QListView* m_collectionView;
    myIconListModel* m_arrayController;
    myIconViewBox* m_box;
    myIconCollectionItem* m_item;
    QSize m_itemSize;
    bool m_alternateColors = false;
    QList<QColor> m_backgroundColors;
    QList<QColor> m_savedAlternateColors;
};
