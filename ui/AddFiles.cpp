// Adding files: the file dialog, the directory panel's scan and files or
// folders dropped on the job list. Also the settings dialog's entry points.
#include "AudioFormats.h"
#include "FolderWalk.h"
#include "UpdateBracket.h"
#include "JobItem.h"
#include "Main.h"
#include "Settings.h"
#include "SourceFacts.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace {

// Pairs of description and patterns as the file dialog offers them.
const char* const OpenDialogFilter =
    "WAV files (*.wav)|*.wav|AIFF (*.aiff)|*.aiff|AIFC (*.aifc)|*.aifc|NeXT (*.snd;*.au)|*.snd;*.au|"
    "RAW (*.RAW)|*.raw|Paris Audio File (PAF)|*.paf|Spherenist WAV (*.wav)|*.wav|Creative (*.voc)|"
    "*.voc|Sound Forge (*.w64)|*.w64|GNU Octave 2.0 (*.mat4)|*.mat4|GNU Octave 2.1 (*.mat5)|*.mat5|"
    "Portable Voice Format (*.PVF)|*.pvf|HMM Toolkit|*.htk|Windows Media Audio (*.wma)|*.wma|"
    "All files (*.*)|*.*";

// Rows between two looks at the event queue while a scan adds its rows.
constexpr int AddRowsPerBreak = 128;
// Longest stretch without a look at the event queue during a scan.
constexpr qint64 ScanBreakMs = 15;

QStringList QtFilters()
{
    // "Description (patterns)": a description's own pattern text is dropped so
    // that it is not shown twice; "*.*" would miss names without a dot here.
    const QStringList parts = QString::fromLatin1(OpenDialogFilter).split(QLatin1Char('|'));
    QStringList filters;
    // Entries are read in twos, description then patterns, and a description left without patterns
    // at the end is skipped. "NeXT (*.snd;*.au)" with "*.snd;*.au" becomes "NeXT (*.snd *.au)", as
    // Qt separates patterns by spaces.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        const qsizetype open = description.lastIndexOf(QLatin1String(" ("));
        // Only a closing bracket group that contains a star is cut. "WAV files (*.wav)" shrinks to
        // "WAV files", while "Paris Audio File (PAF)" keeps its brackets and ends up as "Paris
        // Audio File (PAF) (*.paf)".
        if (open >= 0 && description.endsWith(QLatin1Char(')')) &&
            description.indexOf(QLatin1Char('*'), open) >= 0)
            description.truncate(open);
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        if (patterns == QLatin1String("*.*"))
            patterns = QStringLiteral("*");
        filters << QStringLiteral("%1 (%2)").arg(description, patterns);
    }
    return filters;
}

// The dialog's filters with every audio format: all of them first, then one
// entry per format, WMA and all files.
QStringList AllFormatFilters(const QString& allAudioText)
{
    // Turns bare extensions into one pattern text, so "wav" and "aiff" give "*.wav *.aiff".
    const auto patternsOf = [](const std::vector<std::string>& extensions) {
        QStringList patterns;
        for (const std::string& extension : extensions)
            patterns << QStringLiteral("*.") + QString::fromStdString(extension);
        return patterns.join(QLatin1Char(' '));
    };
    QStringList filters{QStringLiteral("%1 (%2)").arg(allAudioText, patternsOf(AudioExtensions()))};
    for (const AudioFormat& format : SndFileFormats())
        filters << QStringLiteral("%1 (%2)").arg(QString::fromStdString(format.name), patternsOf(format.extensions));
    filters << QStringLiteral("Windows Media Audio (*.wma)") << QStringLiteral("All files (*)");
    return filters;
}

// A cancelled dialog gives an empty string, which AddFolderExecute takes as nothing to do.
QString ShowFolderDialog(QWidget* parent, const QString& startDir)
{
    return QFileDialog::getExistingDirectory(parent, QString(), startDir);
}

// Holds the replacement set through SetFolderChooser. It starts out empty, and while it is empty
// AddFolderExecute shows the real dialog. CurrentFileChooser works the same way for files.
TZOTAMain::FolderChooser& CurrentFolderChooser()
{
    static TZOTAMain::FolderChooser chooser;
    return chooser;
}

QStringList ShowOpenDialog(QWidget* parent, const QString& startDir, const QStringList& filters)
{
    QFileDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("OpenDialog"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix(QStringLiteral("wav"));
    dialog.setNameFilters(filters);
    // value(0) gives an empty string for an empty list, where indexing would be out of range.
    dialog.selectNameFilter(filters.value(0));
    dialog.setSizeGripEnabled(true);
    if (!startDir.isEmpty())
        dialog.setDirectory(startDir);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

TZOTAMain::FileChooser& CurrentFileChooser()
{
    static TZOTAMain::FileChooser chooser;
    return chooser;
}

// Looks at the name alone and ignores case, so it also works on a scan pattern such as "*.wma";
// ScanAndAdd uses it that way to filter its patterns.
bool IsWmaPath(const QString& path)
{
    return QFileInfo(path).fileName().endsWith(QLatin1String(".wma"), Qt::CaseInsensitive);
}

// Encodes the path as Qt does for the system's file calls, so that names outside ASCII reach
// DescribeSource in the bytes used on disk.
std::string LocalPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// Enter in the folder tree, a double click on the title image, and drops on
// the job list reach the window through this filter.
class PanelEvents : public QObject {
public:
    // The window is both parent and target: the filter is deleted with it, so window_ stays valid
    // as long as the filter can be called.
    explicit PanelEvents(TZOTAMain* window) : QObject(window), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (watched == window_->DirectoryTreeView) {
                const int key = static_cast<QKeyEvent*>(event)->key();
                if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                    window_->DirectoryTreeViewKeyPress(key);
                    // Returning true ends the event here, so the tree does not handle Enter a
                    // second time.
                    return true;
                }
            }
            break;
        case QEvent::MouseButtonDblClick:
            if (watched == window_->DirSelectLogo) {
                window_->DirSelectLogoDblClick();
                return true;
            }
            break;
        case QEvent::MouseButtonPress:
            // A right click selects the folder under the mouse, as a left click does.
            if (watched == window_->DirectoryTreeView->viewport()) {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                if (mouse->button() == Qt::RightButton) {
                    const QModelIndex at = window_->DirectoryTreeView->indexAt(mouse->position().toPoint());
                    // Right-clicking empty space gives an invalid index and leaves the selection
                    // alone. The press is not consumed, so the tree still handles it afterwards.
                    if (at.isValid())
                        window_->DirectoryTreeView->setCurrentIndex(at);
                }
            }
            break;
        case QEvent::DragEnter:
        case QEvent::DragMove:
            if (watched == window_->ListView1->viewport()) {
                // Enter and move events both derive from QDropEvent, so one cast serves the two.
                // Answering both and returning true keeps the list's own drag handling from
                // changing the verdict.
                auto* drag = static_cast<QDropEvent*>(event);
                if (Accepts(*drag))
                    drag->acceptProposedAction();
                else
                    drag->ignore();
                return true;
            }
            break;
        case QEvent::Drop:
            if (watched == window_->ListView1->viewport()) {
                auto* drop = static_cast<QDropEvent*>(event);
                if (!Accepts(*drop)) {
                    drop->ignore();
                    return true;
                }
                drop->acceptProposedAction();
                QStringList paths;
                for (const QUrl& url : drop->mimeData()->urls()) {
                    // Accepts asks for just one local URL, so a mixed drop can still carry web
                    // links. They are left out here and the local paths are added.
                    if (url.isLocalFile())
                        paths << url.toLocalFile();
                }
                window_->AddDroppedPaths(paths);
                return true;
            }
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool Accepts(const QDropEvent& drop) const
    {
        // Refused while a run lasts, as "Add files..." is.
        if (!window_->AddFiles->isEnabled() || !drop.mimeData()->hasUrls())
            return false;
        const QList<QUrl> urls = drop.mimeData()->urls();
        // One local file or folder among the URLs is enough; the Drop branch sorts out the rest.
        return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
    }

    TZOTAMain* window_;
};

} // namespace

void TZOTAMain::SetFileChooser(FileChooser chooser)
{
    CurrentFileChooser() = std::move(chooser);
}

void TZOTAMain::SetFolderChooser(FolderChooser chooser)
{
    CurrentFolderChooser() = std::move(chooser);
}

void TZOTAMain::AddFolderExecute()
{
    if (!AddFiles->isEnabled())
        return;
    const FolderChooser& chooser = CurrentFolderChooser();
    const QString start = SelectedFolder();
    const QString folder = chooser ? chooser(this, start) : ShowFolderDialog(this, start);
    // A folder chosen through this command is scanned for all formats whatever allFormats_ says,
    // unlike a folder opened from the tree or dropped. The isDir check also covers a replaced
    // chooser that returns something else.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        ScanAndAdd(folder, true);
}

void TZOTAMain::ConfigureDirPanel()
{
    // The cast is unchecked, so the tree must already have its QFileSystemModel when this runs.
    auto* folders = static_cast<QFileSystemModel*>(DirectoryTreeView->model());
    folders->setOption(QFileSystemModel::DontWatchForChanges, true);
    DirectoryTreeView->setRootIsDecorated(true);
    DirectoryTreeView->setUniformRowHeights(true);
    DirectoryTreeView->setToolTip(QString());

    auto* events = new PanelEvents(this);
    // The same filter object goes on the tree for keys and on its viewport for mouse presses.
    // PanelEvents compares the watched object, so leaving one out silently disables that input.
    DirectoryTreeView->installEventFilter(events);
    DirectoryTreeView->viewport()->installEventFilter(events);
    DirSelectLogo->installEventFilter(events);
    ListView1->setAcceptDrops(true);
    ListView1->viewport()->setAcceptDrops(true);
    ListView1->setDragDropMode(QAbstractItemView::DropOnly);
    ListView1->viewport()->installEventFilter(events);
}

void TZOTAMain::AddFilesExecute()
{
    const UpdateBracket bracket(ListView1);
    QString startDir;
    // Without readable settings, or without a stored folder, startDir stays empty and
    // ShowOpenDialog leaves the dialog's directory as it is.
    if (const auto settings = Settings::Open(Settings::Access::Read)) {
        if (settings->Has(Stored::WorkFolder))
            startDir = settings->Read(Stored::WorkFolder);
    }
    const FileChooser& chooser = CurrentFileChooser();
    const QStringList filters = allFormats_->isChecked() ? AllFormatFilters(allAudioText_) : QtFilters();
    const QStringList chosen = chooser ? chooser(this, startDir, filters)
                                       : ShowOpenDialog(this, startDir, filters);
    if (chosen.isEmpty())
        return;
    const QString workDir = JobPathOf(chosen.first());
    // The files are added from the last chosen to the first, while workDir comes from the first
    // one.
    for (qsizetype i = chosen.size() - 1; i >= 0; --i) {
        if (!AddChosenFile(chosen[i]))
            continue;
        // The folder is stored only after a file was really added, so a choice with nothing usable
        // keeps the old one. Storing it inside the loop means it is already saved if a later file
        // raises.
        if (auto settings = Settings::Open(Settings::Access::ReadWrite))
            settings->Write(Stored::WorkFolder, workDir);
    }
}

bool TZOTAMain::AddChosenFile(const QString& path)
{
    // The rate is asked before the row exists: a failing WMA raises and leaves no half row.
    const SourceDescription source = DescribeSource(LocalPath(path), WmaSupported);
    if (!source.facts && !IsWmaPath(path))
        return false; // no audio libsndfile can open
    // A WMA without facts still gets a row, with rate 0. Any other file without facts was refused
    // above, so a text file adds nothing.
    AddJob(path, QString::number(source.facts ? source.facts->sampleRate : 0));
    return true;
}

void TZOTAMain::DirSelectLogoDblClick()
{
    DirectoryTreeViewKeyPress(Qt::Key_Return);
}

void TZOTAMain::DirectoryTreeViewKeyPress(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return;
    const QString folder = SelectedFolder();
    // Here the menu choice decides: unchecked, the scan takes WAV files, plus WMA where it is
    // supported.
    if (!folder.isEmpty())
        ScanAndAdd(folder, allFormats_->isChecked());
}

void TZOTAMain::AddDroppedPaths(const QStringList& paths)
{
    if (!AddFiles->isEnabled())
        return;
    const UpdateBracket bracket(ListView1);
    // A path that is neither folder nor file, such as one deleted meanwhile, is passed over. Files
    // are not compared with the list here; OpenPaths does that itself before calling.
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir())
            ScanAndAdd(path, allFormats_->isChecked());
        else if (info.isFile())
            AddChosenFile(path);
    }
}

void TZOTAMain::OpenPaths(const QStringList& paths)
{
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    // A scan going on would refuse another folder: wait for it as for a run.
    if (!AddFiles->isEnabled() || scanning_) {
        waitingPaths_ << paths;
        return;
    }
    // Paths that waited come before the new ones. The waiting list is emptied first because
    // AddDroppedPaths may scan and process events, and a nested OpenPaths then appends to a fresh
    // list.
    QStringList added = std::exchange(waitingPaths_, {}) + paths;
    // Only files are filtered. A folder passes even if its files are listed, since ScanAndAdd
    // skips those one by one.
    added.removeIf([this](const QString& path) { return QFileInfo(path).isFile() && IsListed(path); });
    added.removeDuplicates();
    AddDroppedPaths(added);
}

void TZOTAMain::ScanAndAdd(const QString& folder, bool allFormats)
{
    // Events are processed during the scan: a second scan waits for none, it is refused.
    if (scanning_)
        return;
    // A QPointer turns null when its object is destroyed, which lets the code below find out that
    // the window went away during event processing.
    const QPointer<TZOTAMain> self(this);
    const QPointer<QLabel> title(DirPanelName);
    const QString caption = DirPanelName->text();
    scanning_ = true;
    // Undoes the scan state on every way out, early returns and exceptions included. It holds
    // guarded pointers instead of this, because the window may be gone by then, and checks the
    // label separately from the window.
    struct ScanEnd {
        QPointer<TZOTAMain> window;
        QPointer<QLabel> title;
        QString caption;
        ~ScanEnd()
        {
            if (title)
                title->setText(caption);
            if (!window)
                return;
            window->scanning_ = false;
            // Paths that arrived during the scan are picked up by an empty OpenPaths call. Queuing
            // it lets this function unwind first, so the next scan does not start inside this
            // destructor.
            if (!window->waitingPaths_.isEmpty())
                QMetaObject::invokeMethod(window, [w = window] { w->OpenPaths({}); }, Qt::QueuedConnection);
        }
    } end{self, title, caption};

    DirPanelName->setText(ScanningDirText);
    std::vector<std::string> patterns{"*.wav"};
    if (allFormats)
        patterns = AudioPatterns();
    // The patterns follow both switches. With all formats but no WMA support, the WMA patterns are
    // removed; with WAV only and WMA support, the list becomes "*.wav" and "*.wma".
    if (allFormats && !WmaSupported)
        std::erase_if(patterns, [](const std::string& p) { return IsWmaPath(QString::fromStdString(p)); });
    if (!allFormats && WmaSupported)
        patterns.emplace_back("*.wma");

    QElapsedTimer sinceBreak;
    sinceBreak.start();
    // The window may be closed, or even destroyed, while events are processed.
    const auto pause = [&](bool now) {
        if (now || sinceBreak.elapsed() >= ScanBreakMs) {
            QCoreApplication::processEvents();
            sinceBreak.restart();
        }
        // The null check must come first: isVisible() on a destroyed window would be invalid.
        // After a false result the caller has to return without touching a member.
        return !self.isNull() && isVisible();
    };

    QStringList found;
    const bool complete = ScanFolder(folder, patterns, found, true, [&](qsizetype count) {
        if (count > 0)
            DirPanelName->setText(ScanningDirText + QStringLiteral(": ") + QString::number(count));
        // A reported count processes events at once so that the new caption gets painted. A count
        // of 0 does so only when 15 ms have passed since the last break.
        return pause(count > 0);
    });
    // An incomplete scan adds no rows, not even for files already found. ScanEnd still restores
    // whatever exists.
    if (!complete)
        return;

    const UpdateBracket bracket(ListView1);
    for (qsizetype i = 0; i < found.size(); ++i) {
        const QString& path = found[i];
        if (IsListed(path))
            continue;
        QString rate;
        if (path.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive) ||
            (IsWmaPath(path) && WmaSupported) || (allFormats && !IsWmaPath(path))) {
            const SourceDescription source = DescribeSource(LocalPath(path), WmaSupported);
            // A file that cannot be described is listed with rate 0, whereas AddChosenFile turns
            // it down unless it is a WMA.
            rate = QString::number(source.facts ? source.facts->sampleRate : 0);
        }
        AddJob(path, rate);
        // Rows 0, 128, 256 and so on force a look at the event queue; rows between get one only if
        // reading them took 15 ms or more. Closing the window here stops the loop, with the rows
        // so far already added.
        if (!pause(i % AddRowsPerBreak == 0))
            return;
    }
}
