/*
 * Fills and maintains the job list: a source becomes a JobItem row with its own copy of the
 * default configuration, and its result path follows the source's name, or its tags while a name
 * template is set. Both AddJob overloads build the row in the same way; the one with probed facts
 * adds these afterwards. Local files dropped on the viewport are not inserted here but passed on
 * through PathsDropped. Deleting clears a row's configuration first and then takes the row out of
 * the model.
 */
#include "JobList.h"

#include "encoder/output/TagNames.h"
#include "encoder/tags/SourceTags.h"
#include "GridDelegate.h"
#include "JobItem.h"
#include "UpdateBracket.h"
#include "encoder/source/CueAlbum.h"

#include <QAction>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <memory>

JobList::JobList(const TEncoderConfig& defaultConfig, const QAction& dropGate, QAction& fitColumns,
                 QWidget* parent)
    : QTreeWidget(parent), defaultConfig_(defaultConfig), dropGate_(dropGate)
{
    setObjectName(QStringLiteral("ListView1"));
    setColumnCount(JobColumnCount);
    setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Path"), QStringLiteral("ResultPath"),
                     QStringLiteral("Progress"), QStringLiteral("Bytes"), QStringLiteral("BPS")});
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setSortingEnabled(false);
    setItemDelegate(new GridDelegate(this));
    setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* columns = header();
    columns->setStretchLastSection(false);
    columns->setSectionsClickable(true);
    columns->setSortIndicatorShown(false);
    for (int column = 0; column < JobColumnCount; ++column)
        setColumnWidth(column, DesignColumnWidths[column]);
    // Long paths keep both ends in view; the full path is the cell's tooltip.
    setTextElideMode(Qt::ElideMiddle);
    columnFit_.emplace(*this, fitColumns);
    connect(columns, &QHeaderView::sectionClicked, this, [this](int column) { ListView1ColumnClick(column); });

    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    // The drop events go to the viewport and not to the list, so the list filters them there,
    // ahead of the view's own handling.
    viewport()->installEventFilter(this);
}

JobItem* JobList::AddJob(const QString& sourcePath, const QString& sampleRateText)
{
    auto* item = new JobItem;
    ListView1Insert(*item);
    addTopLevelItem(item);
    item->setText(NameColumn, JobNameOf(sourcePath));
    // SetCaption itself signals no change; the cell texts set after it make the row refresh.
    item->SetCaption(QString::fromStdString(CueTrackCaption(LocalPath(sourcePath))));
    item->setText(PathColumn, JobPathOf(sourcePath));
    item->setText(ResultPathColumn, JobResultPathOf(sourcePath));
    item->setText(ProgressColumn, QStringLiteral("0%"));
    item->setText(BytesColumn, QString());
    item->setText(BPSColumn, sampleRateText);
    // Comes last because ApplyNames needs the folder and name set above to find the source, and
    // the result path to know the destination folder. Without a template the name set above stays.
    if (names_)
        ApplyNames(*item);
    return item;
}

// Renames the rows already listed as well; a null template gives them back the names made from
// their sources. With a template, the tags of every listed source are read again, which takes
// longer the more rows there are.
void JobList::SetNameTemplate(std::shared_ptr<const TagNameTemplate> names)
{
    names_ = std::move(names);
    for (int i = 0; i < JobCount(); ++i)
        ApplyNames(*JobAt(i));
}

void JobList::ApplyNames(JobItem& item) const
{
    if (!names_) {
        item.SetNameBelow(QString());
        return;
    }
    const std::string source = LocalPath(item.Source());
    // The template works on the file system's encoding, as LocalPath produces it, so its result is
    // decoded back before it becomes cell text.
    item.SetNameBelow(QFile::decodeName(
        QByteArray::fromStdString(names_->PathFor(ReadSourceTags(source), NameCharacters::Posix, source))));
}

JobItem* JobList::AddJob(const QString& sourcePath, const SourceDescription& probed)
{
    // Without facts the BPS cell shows 0, but the description is still stored with the row.
    JobItem* item = AddJob(sourcePath, QString::number(probed.facts ? probed.facts->sampleRate : 0));
    item->SetProbed(probed);
    return item;
}

void JobList::ListView1Insert(JobItem& item)
{
    // The row gets a copy, so changing one job's settings affects neither the defaults nor the
    // other rows.
    item.SetConfig(std::make_unique<TEncoderConfig>(defaultConfig_));
}

void JobList::ListView1Deletion(JobItem& item)
{
    item.SetConfig(nullptr);
}

bool JobList::IsListed(const QString& path) const
{
    return listed_.Contains(path);
}

JobItem* JobList::JobAt(int position) const
{
    // The cast is unchecked, so every top-level row must be a JobItem, as those made by AddJob
    // are. A position outside the list gives null.
    return static_cast<JobItem*>(topLevelItem(position));
}

int JobList::JobCount() const
{
    return topLevelItemCount();
}

void JobList::DeleteItemActionExecute()
{
    const UpdateBracket bracket(this);
    DeleteJobsWhere([](const JobItem& item) { return item.isSelected(); });
}

void JobList::DeleteJobsWhere(const std::function<bool(const JobItem&)>& doomed)
{
    // From the bottom up, so the rows still to look at keep their positions.
    int last = JobCount() - 1;
    while (last >= 0) {
        if (!doomed(*JobAt(last))) {
            --last;
            continue;
        }
        // Neighbouring rows go in one removal. With rows 0 to 5 and 1, 2 and 4 doomed, row 4 goes
        // first, then rows 1 and 2 together.
        int first = last;
        while (first > 0 && doomed(*JobAt(first - 1)))
            --first;
        // Has to come before removeRows, which destroys the items.
        for (int row = first; row <= last; ++row)
            ListView1Deletion(*JobAt(row));
        model()->removeRows(first, last - first + 1);
        // The row at first - 1 was already asked and is kept, so the walk goes on above it; a
        // value below 0 ends the loop.
        last = first - 2; // the row above the block stays
    }
}

// Each click sorts ascending, so a second click on the same header does not reverse the order.
// sortItems also sets the column that JobItem's comparison reads.
void JobList::ListView1ColumnClick(int column)
{
    sortKey_ = column;
    sortItems(column, Qt::AscendingOrder);
}

bool JobList::ListView1KeyDown(int key, Qt::KeyboardModifiers shift)
{
    // Only Ctrl is looked at: Ctrl+Shift+A selects all as well.
    if (key == Qt::Key_A && shift.testFlag(Qt::ControlModifier)) {
        selectAll();
        return true;
    }
    return false;
}

int JobList::UserWidth(int column) const
{
    return columnFit_->UserWidth(column);
}

void JobList::keyPressEvent(QKeyEvent* event)
{
    // A handled key stops here; everything else goes to the base class, which keeps the arrow keys
    // and the other selection keys working.
    if (ListView1KeyDown(event->key(), event->modifiers()))
        return;
    QTreeWidget::keyPressEvent(event);
}

bool JobList::Accepts(const QDropEvent& drop) const
{
    // Refused while a run lasts, as "Add files..." is.
    if (!dropGate_.isEnabled() || !drop.mimeData()->hasUrls())
        return false;
    const QList<QUrl> urls = drop.mimeData()->urls();
    // One local file is enough to accept a mixed drop; the Drop case leaves out the other URLs.
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

// The view's own drag handling would take drops as moved rows: files and
// folders are all it takes.
bool JobList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != viewport())
        return QTreeWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        if (Accepts(*drag))
            drag->acceptProposedAction();
        else
            drag->ignore();
        // True ends the event here, also when the drag is refused; otherwise the view would go on
        // to judge it by its own rules.
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // Checked again because a run may have started since the drag entered the list.
        if (!Accepts(*drop)) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        QStringList paths;
        for (const QUrl& url : drop->mimeData()->urls()) {
            if (url.isLocalFile())
                paths << url.toLocalFile();
        }
        // The list is never empty here, since Accepts found at least one local URL.
        emit PathsDropped(paths);
        return true;
    }
    default:
        return QTreeWidget::eventFilter(watched, event);
    }
}
