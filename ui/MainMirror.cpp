// File > Mirror a library...: the dialog in the window's language and the
// mirror it starts; the run itself is the window's usual one.
#include "ui/Main.h"

#include "i18n/FormDump.h"
#include "support/Settings.h"
#include "ui/mirror/MirrorDialog.h"
#include "ui/mirror/WindowMirror.h"
#include "ui/run/FilesAtOnceMenu.h"

#include <QAction>
#include <QMessageBox>

WindowMirror& TZOTAMain::Mirror()
{
    // Made on first use and kept for later mirrors; the Finished connection is made only here, so
    // each end shows one summary box however many mirrors have run.
    if (!mirror_) {
        mirror_ = new WindowMirror(*ListView1, *session_);
        connect(mirror_, &WindowMirror::Finished, this, [this] { ShowMirrorEnd(); });
    }
    return *mirror_;
}

void TZOTAMain::MirrorLibraryExecute()
{
    TMirrorDialog dialog(this);
    if (language_) {
        const TObjectTranslate translator(language_->Child(QStringLiteral("MirrorDialog")));
        translator.TranslateForm(&dialog);
        dialog.TranslateComposedTexts(translator);
    }
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Kept before the start, because the dialog is gone by the time ShowMirrorEnd fills the format
    // in.
    mirrorSummary_ = dialog.SummaryFormat();
    StartMirror(dialog.Request());
}

// An empty return means the mirror has started; otherwise the reason comes back and is also shown
// in a box that does not block the caller.
QString TZOTAMain::StartMirror(const MirrorRequest& request)
{
    RunSession::Choices choices;
    choices.filesAtOnce = filesAtOnce_->Value();
    choices.splitEncode = Settings::SplitEncodeOn();
    session_->SetVerify(verify_->isChecked());
    const QString problem = Mirror().Start(request, choices);
    if (!problem.isEmpty()) {
        auto* box = new QMessageBox(QMessageBox::Warning, ApplicationTitle(), problem, QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("MirrorProblem"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    return problem;
}

void TZOTAMain::ShowMirrorEnd()
{
    const MirrorCounts& counts = mirror_->Counts();
    QString text = mirrorSummary_.isEmpty() ? TMirrorDialog::DefaultSummaryFormat() : mirrorSummary_;
    // Each arg call fills the lowest-numbered marker left, so this order has to match %1 to %11 in
    // the format: with 3 encoded and 2 re-encoded, the first pass turns %1 into 3 and the second
    // turns %2 into 2. A format that leaves a number out shifts the later counts.
    for (const size_t count : {counts.encoded, counts.reEncoded, counts.retagged, counts.copied, counts.moved,
                               counts.pruned, counts.kept, counts.orphans, counts.unchanged, counts.failed,
                               counts.stopped})
        text = text.arg(qulonglong(count));
    auto* box = new QMessageBox(counts.failed ? QMessageBox::Warning : QMessageBox::Information, ApplicationTitle(),
                                text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("MirrorSummary"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (!mirror_->Reasons().isEmpty())
        box->setDetailedText(mirror_->Reasons().join(QLatin1Char('\n')));
    box->open();
}
