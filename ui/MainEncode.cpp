// Encode control: starting and stopping the run, the delete-source option,
// the "Disabledable" actions and the automatic encode.
#include "ui/Main.h"

#include "encoder/output/ExistingOutput.h"
#include "ui/JobList.h"
#include "support/Settings.h"
#include "encoder/source/SourceFacts.h"
#include "encoder/wma/WmaReader.h"
#include "ui/ChoiceMenu.h"
#include "ui/run/FilesAtOnceMenu.h"

#include <QAction>
#include <QFileInfo>

#include <optional>

namespace {

bool SourceExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

// CR, LF and CR LF end a line; a final break adds no line.
QStringList SplitLines(const QString& text)
{
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines.append(line);
            line.clear();
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

} // namespace

// AddFilesExecute is in MainAdd.cpp, EncoderOptionsExecute and Properties1Click in
// MainSettings.cpp.

void TZOTAMain::EncodeActionExecute()
{
    // The action is disabled only once the worker's first step has run: the
    // session refuses a second start before that.
    RunSession::Choices choices;
    choices.filesAtOnce = filesAtOnce_->Value();
    choices.splitEncode = Settings::SplitEncodeOn();
    session_->SetReplayGain(static_cast<RunGain>(replayGain_->Value()));
    session_->SetVerify(verify_->isChecked());
    // As stored: overwrite (the design), skip, keep both.
    constexpr ExistingOutput existing[] = {ExistingOutput::Overwrite, ExistingOutput::Skip, ExistingOutput::Rename};
    session_->SetExisting(existing[existing_->Value()]);
    session_->Start(choices);
}

void TZOTAMain::StopEncodingExecute()
{
    session_->Terminate();
}

void TZOTAMain::DeleteSourceActionExecute()
{
    // The action flips its own check mark; the option follows it.
    session_->SetDeleteSource(DeleteSourceAction->isChecked());
}

void TZOTAMain::ToggleDirPanelExecute()
{
    DirPanel->setVisible(ToggleDirPanel->isChecked());
}

void TZOTAMain::DisableActions()
{
    for (QAction* action : actionList_) {
        if (action->property("category").toString() == QLatin1String(DisabledableCategory))
            action->setEnabled(false);
    }
    StopEncoding->setEnabled(true);
}

void TZOTAMain::EnableActions()
{
    for (QAction* action : actionList_) {
        if (action->property("category").toString() == QLatin1String(DisabledableCategory))
            action->setEnabled(true);
    }
    StopEncoding->setEnabled(false);
}

void TZOTAMain::AutoEncode()
{
    const QString text = qEnvironmentVariable("ZOTA_AUTOENCODE_FILES");
    if (text.isEmpty())
        return;
    for (const QString& line : SplitLines(text)) {
        const std::string path = line.toStdString();
        // A source that cannot be read (a WMA the reader refuses) gets no
        // rate and no facts; the encode start meets it again and reports it by name.
        std::optional<SourceDescription> source;
        try {
            source = wmaSupported_ && SourceExists(line)
                ? DescribeSource(path, SourceDetail::WithSize)
                : DescribeWithout(WmaReader(), path, SourceDetail::WithSize);
        } catch (const std::exception&) {
        }
        if (source)
            ListView1->AddJob(line, *source);
        else
            ListView1->AddJob(line, QStringLiteral("0"));
    }
    try {
        EncodeActionExecute();
    } catch (...) {
        // No run to end it: the window that closes itself afterwards closes now.
        autoRunFailed_ = true;
        if (quitAfterAutoEncode_)
            QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
        throw;
    }
    if (!session_->IsRunning()) {
        // Nothing to run: no end of a run closes the window.
        if (quitAfterAutoEncode_)
            QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
        return;
    }
    autoRun_ = true;
}
