// The Options beyond the design that change what a run makes: ReplayGain,
// what becomes of an MP3 already there, names from tags, the desktop's
// notification, and the two entries that turn them all on or off at once.
#include "ChoiceMenu.h"
#include "JobList.h"
#include "Main.h"
#include "NameTemplateDialog.h"
#include "encoder/output/TagNames.h"
#include "ui/app/DesktopReport.h"
#include "ui/run/FilesAtOnceMenu.h"
#include "ui/run/SummaryLine.h"

#include <QAction>
#include <QMenu>

#include <stdexcept>

// Makes the entries and desktop_, which the two report methods use without a check, so this has to
// run before a session reports anything. The other controls ApplyDefaults switches, such as
// verify_ and filesAtOnce_, are not made here and must exist by the time one of the two defaults
// entries is triggered.
void TZOTAMain::CreateOptionChoices()
{
    const auto option = [this](const char* name, const QString& caption, const QString& hint) {
        auto* action = new QAction(caption, this);
        action->setObjectName(QLatin1String(name));
        action->setToolTip(hint);
        action->setStatusTip(hint);
        return action;
    };
    replayGain_ = new ChoiceMenu("ReplayGain", QStringLiteral("ReplayGain"),
                                 {{"ReplayGainOff", QStringLiteral("Off")},
                                  {"ReplayGainTrack", QStringLiteral("Track")},
                                  {"ReplayGainAlbum", QStringLiteral("Album")}},
                                 this);
    replayGain_->setToolTip(QStringLiteral("Measure each file's loudness while encoding and write its\n"
                                           "track ReplayGain, or its track and album ReplayGain"));
    // ApplyDefaults picks from this list and the ReplayGain one by position, counted from 0: a new
    // entry placed before Skip or Album would change what the defaults set.
    existing_ = new ChoiceMenu("Existing", QStringLiteral("Existing MP3"),
                               {{"ExistingOverwrite", QStringLiteral("Overwrite")},
                                {"ExistingSkip", QStringLiteral("Skip")},
                                {"ExistingKeepBoth", QStringLiteral("Keep both")}},
                               this);
    namesFromTags_ = option("NamesFromTags", QStringLiteral("Names from tags..."),
                            QStringLiteral("Name each MP3 and its folders from its source's tags"));
    connect(namesFromTags_, &QAction::triggered, this, [this] { NamesFromTagsExecute(); });
    notify_ = option("Notify", QStringLiteral("Notify when a run ends"),
                     QStringLiteral("Tell the desktop when a long run ends while the window is in the background"));
    notify_->setCheckable(true);
    notify_->setChecked(true);
    modernDefaults_ = option("ModernDefaults", QStringLiteral("Modern defaults"),
                             QStringLiteral("Turn on every option beyond the designed window at once"));
    connect(modernDefaults_, &QAction::triggered, this, [this] { ApplyDefaults(true); });
    designedDefaults_ = option("DesignedDefaults", QStringLiteral("Designed defaults"),
                               QStringLiteral("Turn them all off again: the window as designed"));
    connect(designedDefaults_, &QAction::triggered, this, [this] { ApplyDefaults(false); });
    desktop_ = std::make_unique<DesktopReport>(QStringLiteral("zota"));
}

// SetNameTemplate's answer can be passed over here: the dialog keeps Ok disabled while the text
// does not read, by the same TagNameTemplate test.
void TZOTAMain::NamesFromTagsExecute()
{
    NameTemplateDialog dialog(nameTemplate_, this);
    if (dialog.exec() == QDialog::Accepted)
        SetNameTemplate(dialog.Template());
}

// Parses first and changes the state only after that, so a text TagNameTemplate refuses returns
// false and leaves the earlier template in force. An empty text skips the parsing and hands the
// list a null template, which stands for the designed names.
bool TZOTAMain::SetNameTemplate(const QString& text)
{
    std::shared_ptr<const TagNameTemplate> names;
    if (!text.isEmpty()) {
        try {
            names = std::make_shared<const TagNameTemplate>(text.toStdString());
        } catch (const std::invalid_argument&) {
            return false;
        }
    }
    nameTemplate_ = text;
    namesFromTags_->setCheckable(true);
    namesFromTags_->setChecked(!text.isEmpty());
    ListView1->SetNameTemplate(std::move(names));
    return true;
}

void TZOTAMain::ApplyDefaults(bool modern)
{
    // setChecked emits toggled when the state changes, so rowOutcomes_ reaches the session through
    // the connection made in ConnectSession.
    for (QAction* on : {allFormats_, rowOutcomes_, fitColumns_, verify_})
        on->setChecked(modern);
    filesAtOnce_->SetValue(modern ? FilesAtOnceMenu::Most() : 1);
    existing_->SetValue(modern ? 1 : 0);   // skip, or overwrite as designed
    replayGain_->SetValue(modern ? 2 : 0); // album, or none as designed
}

void TZOTAMain::ReportRunProgressToDesktop()
{
    const BatchState state = session_->State();
    const uint64_t all = state.EstimatedPcm();
    // Nothing estimated counts as no progress, which also avoids dividing by zero; 250 done of
    // 1000 estimated reports 0.25.
    desktop_->Progress(all ? double(state.DonePcm()) / double(all) : 0.0);
}

void TZOTAMain::ReportRunEndToDesktop(int64_t elapsedMs)
{
    // Told of each end, while the notification below depends on the Notify entry, on the window
    // being visible and active, and on the run's length.
    desktop_->RunEnded();
    // A window never shown (the windowless start) is not watched either.
    const bool watched = isVisible() && isActiveWindow();
    if (ShouldNotify(notify_->isChecked(), watched, elapsedMs))
        desktop_->Notify(ApplicationTitle(), summary_->Text());
}
