#pragma once
#include <QModelIndex>
#include <QObject>

class myIconGridController;

// The grid item's part of the double-click chain: the box tells the item, the
// item tells its grid's controller which entry was double-clicked.
class myIconCollectionItem final : public QObject {
    Q_OBJECT
public:
    explicit myIconCollectionItem(myIconGridController* grid);

    void doubleClick(const QModelIndex& index);

private:
    myIconGridController* m_grid;
};
