// The job list: one row per source, each row with its own copy of the encoder
// configuration; sorting, selection, deletion and paths dropped on it.
#pragma once

#include "ColumnFit.h"
#include "encoder/EncoderConfig.h"
#include "ListedSources.h"
#include "encoder/source/SourceFacts.h"

#include <QStringList>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <optional>

// Column widths at design, Name first.
inline constexpr int DesignColumnWidths[] = {88, 83, 83, 83, 83, 83};

class QAction;
class QDropEvent;
class JobItem;
class TagNameTemplate;

class JobList final : public QTreeWidget {
    Q_OBJECT

public:
    // New rows copy defaultConfig, which the window keeps and may change.
    // Drops are taken while dropGate is enabled; fitColumns is the option
    // that lets the name and path columns share the spare width.
    JobList(const TEncoderConfig& defaultConfig, const QAction& dropGate, QAction& fitColumns,
            QWidget* parent);

    JobItem* AddJob(const QString& sourcePath, const QString& sampleRateText);
    // A row with the probe's facts kept: its rate shown, the run's total taken
    // from them.
    JobItem* AddJob(const QString& sourcePath, const SourceDescription& probed);
    // A row holds path (folder and name, a..z taken as A..Z): one look-up.
    bool IsListed(const QString& path) const;
    JobItem* JobAt(int position) const;
    int JobCount() const;
    void DeleteItemActionExecute();
    // Deletes the rows for which doomed is true, each block of neighbours in
    // one removal: row by row, each removal costs the view a pass over the
    // whole list.
    void DeleteJobsWhere(const std::function<bool(const JobItem&)>& doomed);
    void ListView1ColumnClick(int column);
    void ListView1Insert(JobItem& item);
    void ListView1Deletion(JobItem& item);
    bool ListView1KeyDown(int key, Qt::KeyboardModifiers shift);
    // The column last sorted by; -1 before the first header click.
    int SortKey() const { return sortKey_; }

    // The width the user gave a column, the one that is stored.
    int UserWidth(int column) const;

    // Names from tags: every row's MP3, and each row added later, named from
    // its source's tags below the row's destination folder; null gives the
    // designed names back.
    void SetNameTemplate(std::shared_ptr<const TagNameTemplate> names);

signals:
    void PathsDropped(const QStringList& paths);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Accepts(const QDropEvent& drop) const;
    void ApplyNames(JobItem& item) const;

    const TEncoderConfig& defaultConfig_;
    const QAction& dropGate_;
    int sortKey_ = -1;
    std::shared_ptr<const TagNameTemplate> names_;
    // Members, not children: both watch parts of the tree and go in this
    // class's destructor, before the tree's own teardown sends its last
    // events and clears its rows.
    ListedSources listed_{*this};
    std::optional<ColumnFit> columnFit_;
};
