/*
 * Counts how many rows hold each source, so that a look-up is one hash access. One hash remembers
 * the key each row was counted under, the other counts rows per key; Put and Take change both
 * together. The model's signals drive them. Sorting needs no handling, as rows are known by item
 * pointer, not by position.
 */
#include "ListedSources.h"

#include "JobItem.h"

#include <QAbstractItemModel>
#include <QTreeWidget>

ListedSources::ListedSources(QTreeWidget& list) : list_(list)
{
    const QAbstractItemModel* model = list_.model();
    // Rows are top-level only; a parent index would be a child row.
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int last) {
        if (!parent.isValid())
            Add(first, last);
    });
    // Acts before the removal, while topLevelItem still finds the leaving rows.
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex& parent, int first, int last) {
                if (!parent.isValid())
                    Drop(first, last);
            });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
                // Progress and byte counts change all through a run: only name and folder matter.
                if (topLeft.parent().isValid() || topLeft.column() > PathColumn)
                    return;
                // An empty role list means that anything may have changed.
                if (!roles.isEmpty() && !roles.contains(Qt::DisplayRole) && !roles.contains(Qt::EditRole))
                    return;
                Refresh(topLeft.row(), bottomRight.row());
            });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { Rebuild(); });
    Rebuild();
}

QByteArray ListedSources::Key(const QString& path)
{
    QByteArray key = path.toUtf8();
    // The UTF-8 bytes of non-ASCII letters lie outside a..z and stay as they are: /Music/é.wav
    // becomes /MUSIC/é.WAV.
    for (char& c : key) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return key;
}

QString ListedSources::RowPath(const QTreeWidgetItem& item)
{
    return JobSourcePath(item);
}

bool ListedSources::Contains(const QString& path) const
{
    return rows_.contains(Key(path));
}

int ListedSources::Count(const QString& path) const
{
    return rows_.value(Key(path));
}

void ListedSources::Add(int first, int last)
{
    for (int row = first; row <= last; ++row) {
        const QTreeWidgetItem* item = list_.topLevelItem(row);
        if (!item)
            continue;
        Put(item, Key(RowPath(*item)));
    }
}

void ListedSources::Put(const QTreeWidgetItem* item, const QByteArray& key)
{
    // A row already known must go through Take first, or its old key would stay counted.
    keyOf_.insert(item, key);
    ++rows_[key];
}

void ListedSources::Take(const QTreeWidgetItem* item)
{
    const auto at = keyOf_.constFind(item);
    if (at == keyOf_.cend())
        return;
    const auto count = rows_.find(*at);
    // With two rows on one source the count goes from 2 to 1, then the entry is erased: Contains
    // tests presence alone, so no zero may stay.
    if (count != rows_.end() && --*count <= 0)
        rows_.erase(count);
    keyOf_.erase(at);
}

void ListedSources::Drop(int first, int last)
{
    // Called from a row's destructor too: only the pointer is used, never the row.
    for (int row = first; row <= last; ++row)
        Take(list_.topLevelItem(row));
}

void ListedSources::Refresh(int first, int last)
{
    for (int row = first; row <= last; ++row) {
        const QTreeWidgetItem* item = list_.topLevelItem(row);
        if (!item)
            continue;
        const QByteArray key = Key(RowPath(*item));
        if (const auto known = keyOf_.constFind(item); known != keyOf_.cend() && *known == key)
            continue;
        // The old key comes from keyOf_, as the row's cells already hold the new text.
        Take(item);
        Put(item, key);
    }
}

void ListedSources::Rebuild()
{
    keyOf_.clear();
    rows_.clear();
    // An empty list gives -1 as last, and the loop in Add does not run.
    Add(0, list_.topLevelItemCount() - 1);
}
