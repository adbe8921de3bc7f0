/*
 * Serves a list of dictionaries to the grid's view as a flat model, sorted by name once a mode is
 * set. Both setters reorder inside a model reset, so the view drops its selection and current
 * index each time. One drag flag governs the item flags, the drag data and the offered actions
 * together, so they cannot disagree.
 */
#include "myIconListModel.h"

#include <QMimeData>
#include <algorithm>

myIconListModel::myIconListModel(QObject* parent) : QAbstractListModel(parent) {}

void myIconListModel::setEntries(const QList<QVariantMap>& entries)
{
    beginResetModel();
    m_entries = entries;
    sortEntries();
    endResetModel();
}

QVariantMap myIconListModel::entryAt(int row) const
{
    if (row < 0 || row >= m_entries.size())
        return {};
    return m_entries.at(row);
}

void myIconListModel::setSortingMode(quint64 mode)
{
    beginResetModel();
    m_sortingMode = mode;
    sortEntries();
    endResetModel();
}

void myIconListModel::sortEntries()
{
    // Mode 0 is a set mode and sorts; only an unset one keeps the given order.
    if (!m_sortingMode)
        return;
    const bool ascending = *m_sortingMode == 0;
    // Stable, so names that differ only in case, such as "Cam" and "cam", keep their current
    // relative order in either direction.
    std::stable_sort(m_entries.begin(), m_entries.end(), [ascending](const QVariantMap& a, const QVariantMap& b) {
        const int c = QString::compare(a.value(QStringLiteral("name")).toString(),
                                       b.value(QStringLiteral("name")).toString(), Qt::CaseInsensitive);
        return ascending ? c < 0 : c > 0;
    });
}

// A flat list: a valid parent is an item, and items have no children.
int myIconListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_entries.size()); }

QVariant myIconListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const QVariantMap& entry = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        return entry.value(QStringLiteral("name"));
    case Qt::AccessibleDescriptionRole:
        return entry.value(QStringLiteral("status"));
    case EntryRole:
        return entry;
    default:
        return {};
    }
}

Qt::ItemFlags myIconListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_dragOut)
        f |= Qt::ItemIsDragEnabled;
    return f;
}

QStringList myIconListModel::mimeTypes() const { return {QStringLiteral("text/plain")}; }

QMimeData* myIconListModel::mimeData(const QModelIndexList& indexes) const
{
    // No data means no drag: the view gives up before it starts one.
    if (!m_dragOut || indexes.isEmpty())
        return nullptr;
    // Several dragged items become one text with a name per line.
    QStringList names;
    for (const QModelIndex& index : indexes)
        names << data(index, Qt::DisplayRole).toString();
    auto* mime = new QMimeData;
    mime->setText(names.join('\n'));
    return mime;
}

Qt::DropActions myIconListModel::supportedDragActions() const { return m_dragOut ? Qt::CopyAction : Qt::IgnoreAction; }
