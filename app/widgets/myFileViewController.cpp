#include "myFileViewController.h"

#include "myIconListModel.h"

#include <QListView>

myFileViewController::myFileViewController(QWidget* parent) : myIconGridController(parent)
{
    // Album items never start a drag: saving goes through the album's own
    // buttons.
    arrayController()->setDragOut(false);
    collectionView()->setDragEnabled(false);
    setItemSize(QSize(150, 128));
    setSortingMode(0);
}

void myFileViewController::entryDoubleClicked(const QVariantMap& entry)
{
    if (m_playback)
        m_playback(entry.value(QStringLiteral("name")).toString(), entry.value(QStringLiteral("URI")).toString());
}
