#pragma once
#include <QAbstractListModel>
#include <QList>
#include <QVariantMap>
#include <optional>

// The entries shown by an icon grid: one dictionary per item, read by key
// ("icon", "name", "status", "signal", "color", ...). With a sorting mode set,
// the shown order is by "name" ignoring case: ascending for mode 0, descending
// for any other mode; without one, the entries keep the order they were given.
// A screen reader speaks an item's "name" and, as its description, "status".
class myIconListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    // The whole entry of a row, as a QVariantMap.
    static constexpr int EntryRole = Qt::UserRole + 1;

    explicit myIconListModel(QObject* parent = nullptr);

    void setEntries(const QList<QVariantMap>& entries);
    const QList<QVariantMap>& entries() const { return m_entries; }
    QVariantMap entryAt(int row) const;

    void setSortingMode(quint64 mode);
    std::optional<quint64> sortingMode() const { return m_sortingMode; }

    // Whether items may be dragged out (as copies of their names).
    void setDragOut(bool allowed) { m_dragOut = allowed; }
    bool dragOut() const { return m_dragOut; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;

private:
    void sortEntries();

    QList<QVariantMap> m_entries;
    std::optional<quint64> m_sortingMode;
    bool m_dragOut = true;
};
