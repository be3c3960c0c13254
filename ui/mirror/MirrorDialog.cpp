/*
 * Moves a mirror's choices between three places: the dialog's controls, a MirrorRequest and the
 * stored settings. The constructor builds the controls and fills them from the settings; accept()
 * asks Problem() first and stores and closes only when it finds nothing. The texts put together at
 * run time start in English, so TranslateComposedTexts() has to run before a problem or the
 * summary is shown for them to appear in another language.
 */
#include "mirror/MirrorDialog.h"

#include "encoder/EncoderConfig.h"
#include "encoder/output/TagNames.h"
#include "i18n/FormDump.h"
#include "i18n/TranslatableTexts.h"
#include "support/Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace {

// The name a mirror's MP3 gets from its tags unless the dialog says otherwise.
const QString DefaultNameTemplate = QStringLiteral("{albumartist|artist}/{album}/{track:02} {title}");

// The widget starts without a parent; it gets one when its layout is set on the dialog or, for a
// button, when the button box takes it.
template <typename Widget, typename... Args>
Widget* Named(const char* name, Args&&... args)
{
    auto* widget = new Widget(std::forward<Args>(args)...);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Paths and numbers are data: no language file reaches them.
template <typename Widget>
Widget* Fixed(Widget* widget)
{
    widget->setProperty(kFixedTextProperty, true);
    return widget;
}

// An empty path stays empty, so that Problem() can tell that no folder was given. Others are
// resolved from the current folder: in /home/u, "music/../lib" becomes "/home/u/lib".
QString Absolute(const QString& path)
{
    return path.isEmpty() ? path : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

TMirrorDialog::TMirrorDialog(QWidget* parent)
    : QDialog(parent), noSourceText_(QStringLiteral("Choose a source folder that exists.")),
      noDestinationText_(QStringLiteral("Choose a destination folder.")),
      badNameText_(QStringLiteral("The name from tags cannot be used: %1")),
      insideText_(QStringLiteral("The source folder cannot be the destination or inside it.")),
      summaryText_(DefaultSummaryFormat())
{
    setObjectName(QStringLiteral("MirrorDialog"));
    setWindowTitle(QStringLiteral("Mirror a library"));
    auto* grid = new QGridLayout;
    // Makes one folder row across the grid's three columns (label, field, button) and hands the
    // field back through edit.
    const auto folderRow = [&](int row, const char* labelName, const QString& caption, const char* editName,
                               const char* buttonName, QLineEdit*& edit) {
        auto* label = Named<QLabel>(labelName, caption);
        edit = Fixed(Named<QLineEdit>(editName));
        label->setBuddy(edit);
        auto* browse = Fixed(Named<QToolButton>(buttonName));
        browse->setText(QStringLiteral("..."));
        // edit refers to the member given to folderRow, not to a local, so the captured reference
        // holds for as long as the dialog lives.
        connect(browse, &QToolButton::clicked, this, [this, &edit] { Browse(*edit); });
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        grid->addWidget(browse, row, 2);
    };
    folderRow(0, "SourceLabel", QStringLiteral("Source folder:"), "SourceEdit", "SourceBrowse", sourceEdit_);
    folderRow(1, "DestinationLabel", QStringLiteral("Destination:"), "DestinationEdit", "DestinationBrowse",
              destinationEdit_);

    bitrateValue_ = Fixed(Named<QComboBox>("BitrateValue"));
    // The list follows BitrateTable entry by entry, because a request carries the position and not
    // the number shown: position 11 is 128.
    for (const uint32_t kbps : BitrateTable)
        bitrateValue_->addItem(QString::number(kbps));
    auto* bitrateLabel = Named<QLabel>("BitrateLabel", QStringLiteral("Bitrate"));
    bitrateLabel->setBuddy(bitrateValue_);
    grid->addWidget(bitrateLabel, 2, 0);
    grid->addWidget(bitrateValue_, 2, 1, 1, 2);
    modeValue_ = Named<QComboBox>("ModeValue");
    // These must stay in the order of ModeTable, whose positions the request uses: 1 is joint
    // stereo.
    modeValue_->addItems({QStringLiteral("Stereo"), QStringLiteral("Joint Stereo"), QStringLiteral("Mono")});
    auto* modeLabel = Named<QLabel>("ModeLabel", QStringLiteral("Mode"));
    modeLabel->setBuddy(modeValue_);
    grid->addWidget(modeLabel, 3, 0);
    grid->addWidget(modeValue_, 3, 1, 1, 2);

    namesFromTags_ = Named<QCheckBox>("NamesFromTags", QStringLiteral("Names from tags"));
    namesFromTags_->setToolTip(QStringLiteral("Name each MP3 from its source's tags\n"
                                              "instead of the source's folders and name"));
    nameEdit_ = Fixed(Named<QLineEdit>("NameEdit", DefaultNameTemplate));
    connect(namesFromTags_, &QCheckBox::toggled, nameEdit_, &QLineEdit::setEnabled);
    // toggled comes only on a change, so the box that starts unchecked would leave the field
    // enabled without this.
    nameEdit_->setEnabled(false);
    grid->addWidget(namesFromTags_, 4, 0);
    grid->addWidget(nameEdit_, 4, 1, 1, 2);
    prune_ = Named<QCheckBox>("Prune", QStringLiteral("Remove what the mirror made of sources that are gone"));
    prune_->setToolTip(QStringLiteral("Only files the mirror made and nobody changed since are removed"));
    grid->addWidget(prune_, 5, 0, 1, 3);

    // Hidden until accept() has a reason to show; its text comes from Problem() in the dialog's
    // language already.
    problemLabel_ = Fixed(Named<QLabel>("ProblemLabel"));
    problemLabel_->setWordWrap(true);
    problemLabel_->hide();
    auto* buttons = new QDialogButtonBox;
    auto* ok = Named<QPushButton>("MirrorButton", QStringLiteral("Mirror"));
    ok->setDefault(true);
    auto* cancel = Named<QPushButton>("CancelButton", QStringLiteral("Cancel"));
    // The role decides which signal of the box a click becomes, accepted() or rejected(), and
    // those are connected below.
    buttons->addButton(ok, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &TMirrorDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TMirrorDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(problemLabel_);
    layout->addWidget(buttons);
    // Comes last, as it writes to the controls made above; a stored "names from tags" also enables
    // the name field through the connection.
    SetRequest(StoredRequest());
}

// Blanks around a folder are dropped, so a field of spaces counts as empty; the name template is
// taken as typed.
MirrorRequest TMirrorDialog::Request() const
{
    MirrorRequest request;
    request.source = Absolute(sourceEdit_->text().trimmed());
    request.destination = Absolute(destinationEdit_->text().trimmed());
    request.bitrate = bitrateValue_->currentIndex();
    request.mode = modeValue_->currentIndex();
    request.namesFromTags = namesFromTags_->isChecked();
    request.nameTemplate = nameEdit_->text();
    request.prune = prune_->isChecked();
    return request;
}

void TMirrorDialog::SetRequest(const MirrorRequest& request)
{
    sourceEdit_->setText(request.source);
    destinationEdit_->setText(request.destination);
    // A stored position may lie outside the table, and is moved to the nearest end: -3 selects the
    // first entry, one past the end the last.
    bitrateValue_->setCurrentIndex(std::clamp(request.bitrate, 0, int(BitrateTable.size()) - 1));
    modeValue_->setCurrentIndex(std::clamp(request.mode, 0, int(ModeTable.size()) - 1));
    namesFromTags_->setChecked(request.namesFromTags);
    // A request that has no template yet shows the default one, so that ticking the box starts
    // from a usable name.
    nameEdit_->setText(request.nameTemplate.isEmpty() ? DefaultNameTemplate : request.nameTemplate);
    prune_->setChecked(request.prune);
}

// Starts from MirrorRequest's own defaults and overwrites what can be read. Positions come back as
// stored, not checked against the tables; whoever uses them clamps them.
MirrorRequest TMirrorDialog::StoredRequest()
{
    MirrorRequest request;
    const auto settings = Settings::Open(Settings::Access::Read);
    if (!settings)
        return request;
    // A value of the wrong kind keeps its default alone.
    const auto read = [&](const auto& key, auto& value) {
        // A throw leaves before the assignment, so value is untouched, and the keys after this one
        // are still read.
        try {
            if (settings->Has(key))
                value = settings->Read(key);
        } catch (const std::exception&) {
        }
    };
    read(Stored::MirrorSource, request.source);
    read(Stored::MirrorDestination, request.destination);
    read(Stored::MirrorBitrate, request.bitrate);
    read(Stored::MirrorMode, request.mode);
    read(Stored::MirrorNamesFromTags, request.namesFromTags);
    read(Stored::MirrorNameTemplate, request.nameTemplate);
    read(Stored::MirrorPrune, request.prune);
    return request;
}

// When the settings cannot be opened nothing is stored and no error is given; the dialog is still
// accepted with its choices.
void TMirrorDialog::Store(const MirrorRequest& request)
{
    auto settings = Settings::OpenToStore();
    if (!settings)
        return;
    settings->Write(Stored::MirrorSource, request.source);
    settings->Write(Stored::MirrorDestination, request.destination);
    settings->Write(Stored::MirrorBitrate, request.bitrate);
    settings->Write(Stored::MirrorMode, request.mode);
    settings->Write(Stored::MirrorNamesFromTags, request.namesFromTags);
    settings->Write(Stored::MirrorNameTemplate, request.nameTemplate);
    settings->Write(Stored::MirrorPrune, request.prune);
}

// TranslateComposedTexts() takes these names by position, 0 to 4, so a change of order here needs
// the same change there.
const QStringList& TMirrorDialog::LanguageVariables()
{
    static const QStringList names = {QStringLiteral("NoSourceLocale"), QStringLiteral("NoDestinationLocale"),
                                      QStringLiteral("BadNameLocale"), QStringLiteral("InsideLocale"),
                                      QStringLiteral("SummaryLocale")};
    return names;
}

// Qt reads up to two digits after the percent sign, so %10 and %11 are places of their own, not %1
// followed by a digit.
QString TMirrorDialog::DefaultSummaryFormat()
{
    return QStringLiteral("Mirror: %1 encoded, %2 re-encoded, %3 retagged, %4 copied, %5 moved, %6 pruned, "
                          "%7 kept, %8 orphans, %9 unchanged, %10 failed, %11 stopped");
}

void TMirrorDialog::TranslateComposedTexts(const TObjectTranslate& translator)
{
    // Takes a translation only if it has text and, where placeholder is set, a "%1"; otherwise the
    // text already in place stays.
    const auto take = [&](QString& text, const QString& name, bool placeholder) {
        const QString value = translator.GetVariable(name);
        // Without its "%1" a text would drop the reason.
        if (!value.isEmpty() && (!placeholder || value.contains(QLatin1String("%1"))))
            text = value;
    };
    take(noSourceText_, LanguageVariables()[0], false);
    take(noDestinationText_, LanguageVariables()[1], false);
    take(badNameText_, LanguageVariables()[2], true);
    take(insideText_, LanguageVariables()[3], false);
    take(summaryText_, LanguageVariables()[4], true);
}

// The first problem found is the one reported: source, destination, one inside the other, then the
// name. The destination only has to be given; it need not exist yet.
QString TMirrorDialog::Problem() const
{
    const MirrorRequest request = Request();
    if (request.source.isEmpty() || !QFileInfo(request.source).isDir())
        return noSourceText_;
    if (request.destination.isEmpty())
        return noDestinationText_;
    // The added slash keeps "/music2" from counting as inside "/music". A folder that ends in one,
    // as "/" does, gets no second, since no cleaned path would start with "//".
    const auto below = [](const QString& path, const QString& folder) {
        return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
    };
    // Only this direction is refused: a destination inside the source, such as /music to
    // /music/mp3, passes.
    if (below(request.source, request.destination))
        return insideText_;
    if (request.namesFromTags) {
        try {
            // Made only to have the template parsed and then dropped; what the constructor throws
            // becomes the reason in the text. With the box off the template is not looked at.
            TagNameTemplate(request.nameTemplate.toStdString());
        } catch (const std::invalid_argument& error) {
            return badNameText_.arg(QString::fromStdString(error.what()));
        }
    }
    return {};
}

// Stands in for QDialog's own accept, so a problem leaves the dialog open with the reason below
// the fields, and the next press checks afresh.
void TMirrorDialog::accept()
{
    if (const QString problem = Problem(); !problem.isEmpty()) {
        problemLabel_->setText(problem);
        problemLabel_->show();
        return;
    }
    // Stored only once the choices hold up, so a cancelled dialog leaves the settings of the last
    // confirmed one.
    Store(Request());
    QDialog::accept();
}

void TMirrorDialog::Browse(QLineEdit& edit)
{
    // A cancelled selection comes back empty and leaves the field as it was.
    const QString folder = QFileDialog::getExistingDirectory(this, QString(), edit.text());
    if (!folder.isEmpty())
        edit.setText(folder);
}
