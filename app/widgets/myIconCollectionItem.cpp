/*
 * Passes a double click from the item painter on to the grid controller, unchanged.
 */
#include "myIconCollectionItem.h"

#include "myIconGridController.h"

myIconCollectionItem::myIconCollectionItem(myIconGridController* grid) : QObject(grid), m_grid(grid) {}

void myIconCollectionItem::doubleClick(const QModelIndex& index)
{
    if (m_grid)
        m_grid->doubleClick(index);
}
