// The sources a job list holds, as keys compared the way CompareJobText
// compares, kept up to date from the list's model so that any change of rows
// (added, deleted, cleared, renamed) is seen and a look-up costs no scan.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>

class QString;
class QTreeWidget;
class QTreeWidgetItem;

class ListedSources final : public QObject {
public:
    // Watches list's model; must go before the list's own parts do.
    explicit ListedSources(QTreeWidget& list);

    bool Contains(const QString& path) const;
    // How many rows hold path (a source may be listed twice).
    int Count(const QString& path) const;

    // The bytes that CompareJobText finds equal: UTF-8 with a..z as A..Z.
    static QByteArray Key(const QString& path);
    // A row's source: its folder (up to the last "/") and its name.
    static QString RowPath(const QTreeWidgetItem& item);

private:
    void Add(int first, int last);
    void Drop(int first, int last);
    void Refresh(int first, int last);
    void Rebuild();
    void Put(const QTreeWidgetItem* item, const QByteArray& key);
    void Take(const QTreeWidgetItem* item);

    QTreeWidget& list_;
    QHash<const QTreeWidgetItem*, QByteArray> keyOf_;
    QHash<QByteArray, int> rows_; // key -> number of rows holding it
};
