#include "myIconGridController.h"

#include "Log.h"
#include "myIconCollectionItem.h"
#include "myIconListModel.h"
#include "myIconViewBox.h"

#include <QEvent>
#include <QKeyEvent>
#include <QListView>
#include <QVBoxLayout>

myIconGridController::myIconGridController(QWidget* parent)
    : QWidget(parent), m_collectionView(new QListView(this)), m_arrayController(new myIconListModel(this)),
      m_box(new myIconViewBox(this)), m_item(new myIconCollectionItem(this)), m_itemSize(0, 60)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_collectionView);

    m_box->delegate = m_item;
    m_collectionView->setModel(m_arrayController);
    m_collectionView->setItemDelegate(m_box);
    m_collectionView->setViewMode(QListView::IconMode);
    m_collectionView->setFlow(QListView::LeftToRight);
    m_collectionView->setWrapping(true);
    m_collectionView->setResizeMode(QListView::Adjust);
    m_collectionView->setMovement(QListView::Static);
    m_collectionView->setUniformItemSizes(true);
    m_collectionView->setSpacing(0);
    m_collectionView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_collectionView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_collectionView->setFrameShape(QFrame::NoFrame);
    m_collectionView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The grid shows what lies behind it (the list's panel); its item texts
    // are light, so a stock white base would hide them.
    m_collectionView->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    m_collectionView->viewport()->setAutoFillBackground(false);

    // Items may leave the application as copies, never be moved within it.
    m_collectionView->setDragEnabled(true);
    m_collectionView->setDragDropMode(QAbstractItemView::DragOnly);
    m_collectionView->setDefaultDropAction(Qt::CopyAction);

    m_collectionView->viewport()->installEventFilter(this);
    m_collectionView->installEventFilter(this);

    const QPalette palette = m_collectionView->palette();
    m_savedAlternateColors = {palette.color(QPalette::Base)};
    setAlternateColors(false);
    applyItemSize();
}

myIconGridController::~myIconGridController() = default;

void myIconGridController::setEntries(const QList<QVariantMap>& entries) { m_arrayController->setEntries(entries); }

QList<QVariantMap> myIconGridController::entries() const { return m_arrayController->entries(); }

void myIconGridController::setSortingMode(quint64 mode) { m_arrayController->setSortingMode(mode); }

quint64 myIconGridController::sortingMode() const { return m_arrayController->sortingMode().value_or(0); }

void myIconGridController::setAlternateColors(bool on)
{
    m_alternateColors = on;
    if (on)
        // The grid colour and light gray, toned down for the dark window.
        m_backgroundColors = {QColor(255, 255, 255, 14), QColor(211, 211, 211, 38)};
    else
        m_backgroundColors = m_savedAlternateColors;
    m_collectionView->viewport()->update();
}

void myIconGridController::setItemSize(const QSize& size)
{
    m_itemSize = size;
    applyItemSize();
}

QSize myIconGridController::itemSize() const
{
    if (m_itemSize.width() > 0)
        return m_itemSize;
    // A row as wide as the grid, less room for the scroll bar.
    const int width = std::max(m_collectionView->viewport()->width() - 2, 3 * m_itemSize.height());
    return {width, m_itemSize.height()};
}

void myIconGridController::applyItemSize()
{
    m_collectionView->setGridSize(itemSize());
    m_collectionView->doItemsLayout();
}

bool myIconGridController::eventFilter(QObject* watched, QEvent* event)
{
    // Rows follow the grid's visible width, which changes with the window and
    // with the scroll bar coming and going.
    if (watched == m_collectionView->viewport() && event->type() == QEvent::Resize && m_itemSize.width() <= 0)
        applyItemSize();
    // Return or Enter opens the current item as a double click does, so the
    // grid works from the keyboard.
    if (watched == m_collectionView && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const QModelIndex current = m_collectionView->currentIndex();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && current.isValid()) {
            doubleClick(current);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void myIconGridController::doubleClick(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    const QVariantMap entry = m_arrayController->entryAt(index.row());
    Log::write(QStringLiteral("Double clicked on icon: %1").arg(entry.value(QStringLiteral("name")).toString()));
    entryDoubleClicked(entry);
}
