// Adding files: the file dialog, "Add folder...", files or folders dropped
// on the job list or given to the program; the directory panel's scan is
// handed to the folder scan.
#include "encoder/source/AudioFormats.h"
#include "encoder/run/EncodeFile.h"
#include "ui/JobItem.h"
#include "ui/Main.h"
#include "support/Settings.h"
#include "encoder/source/Readers.h"
#include "encoder/source/SourceFacts.h"
#include "encoder/wma/WmaReader.h"
#include "ui/UpdateBracket.h"
#include "ui/add/FolderScan.h"
#include "ui/add/SheetRows.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>

#include <utility>

namespace {

// Pairs of description and patterns as the file dialog offers them.
const char* const OpenDialogFilter =
    "WAV files (*.wav)|*.wav|AIFF (*.aiff)|*.aiff|AIFC (*.aifc)|*.aifc|NeXT (*.snd;*.au)|*.snd;*.au|"
    "RAW (*.RAW)|*.raw|Paris Audio File (PAF)|*.paf|Spherenist WAV (*.wav)|*.wav|Creative (*.voc)|"
    "*.voc|Sound Forge (*.w64)|*.w64|GNU Octave 2.0 (*.mat4)|*.mat4|GNU Octave 2.1 (*.mat5)|*.mat5|"
    "Portable Voice Format (*.PVF)|*.pvf|HMM Toolkit|*.htk|Windows Media Audio (*.wma)|*.wma|"
    "All files (*.*)|*.*";

QStringList QtFilters()
{
    // "Description (patterns)": a description's own pattern text is dropped so
    // that it is not shown twice; "*.*" would miss names without a dot here.
    const QStringList parts = QString::fromLatin1(OpenDialogFilter).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        const qsizetype open = description.lastIndexOf(QLatin1String(" ("));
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
// entry per format (WMA among them) and all files.
QStringList AllFormatFilters(const QString& allAudioText)
{
    const auto patternsOf = [](const std::vector<std::string>& extensions) {
        QStringList patterns;
        for (const std::string& extension : extensions)
            patterns << QStringLiteral("*.") + QString::fromStdString(extension);
        return patterns.join(QLatin1Char(' '));
    };
    QStringList filters{QStringLiteral("%1 (%2)").arg(allAudioText, patternsOf(AudioExtensions()))};
    for (const AudioFormat& format : SourceFormats())
        filters << QStringLiteral("%1 (%2)").arg(QString::fromStdString(format.name), patternsOf(format.extensions));
    filters << QStringLiteral("All files (*)");
    return filters;
}

QString ShowFolderDialog(QWidget* parent, const QString& startDir)
{
    return QFileDialog::getExistingDirectory(parent, QString(), startDir);
}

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
    const QString start = DirPanel->SelectedFolder();
    const QString folder = chooser ? chooser(this, start) : ShowFolderDialog(this, start);
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        ScanAndAdd(folder, true);
}

void TZOTAMain::AddFilesExecute()
{
    const UpdateBracket bracket(ListView1);
    QString startDir;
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
    for (qsizetype i = chosen.size() - 1; i >= 0; --i) {
        if (!AddChosenFile(chosen[i]))
            continue;
        if (auto settings = Settings::OpenToStore())
            settings->Write(Stored::WorkFolder, workDir);
    }
}

bool TZOTAMain::AddChosenFile(const QString& path)
{
    // A cue sheet is the rows of its tracks.
    const QStringList sources = RowSources({path});
    if (sources.size() != 1 || sources.front() != path) {
        for (const QString& track : sources)
            if (!ListView1->IsListed(track))
                ListView1->AddJob(track, DescribeSource(LocalPath(track), SourceDetail::WithSize));
        return !sources.isEmpty();
    }
    // The rate is asked before the row exists: a failing WMA raises and leaves no half row.
    const std::string local = LocalPath(path);
    const SourceDescription source = wmaSupported_
        ? DescribeSource(local, SourceDetail::WithSize)
        : DescribeWithout(WmaReader(), local, SourceDetail::WithSize);
    if (!source.facts && !ReaderByName(local))
        return false; // no audio libsndfile can open
    ListView1->AddJob(path, source);
    return true;
}

void TZOTAMain::AddDroppedPaths(const QStringList& paths)
{
    if (!AddFiles->isEnabled())
        return;
    const UpdateBracket bracket(ListView1);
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
    if (!AddFiles->isEnabled() || IsScanning()) {
        waitingPaths_ << paths;
        return;
    }
    QStringList added = std::exchange(waitingPaths_, {}) + paths;
    added.removeIf([this](const QString& path) { return QFileInfo(path).isFile() && ListView1->IsListed(path); });
    added.removeDuplicates();
    AddDroppedPaths(added);
}

void TZOTAMain::ScanAndAdd(const QString& folder, bool allFormats)
{
    folderScan_->ScanAndAdd(folder, {allFormats, wmaSupported_, texts_.scanningDir});
}

bool TZOTAMain::IsScanning() const
{
    return folderScan_->IsScanning();
}
