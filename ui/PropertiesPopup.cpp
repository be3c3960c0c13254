/*
 * Shows the encoder settings dialog and turns its controls into positions the caller can apply.
 * Each show reloads the stored positions and describes the selected rows; accepting writes the
 * choice to the default configuration and the settings store, and the caller then reads Choice and
 * ChosenDirectory and applies them to the rows itself. Keys come through an event filter on the
 * child widgets, so Enter and Escape act on the whole form. Controls are made once in the
 * constructor, and the method list decides which of the two tab pages is visible.
 */
#include "PropertiesPopup.h"

#include "JobItem.h"
#include "support/Debug.h"
#include "i18n/FormDump.h"
#include "support/Settings.h"
#include "i18n/TranslatableTexts.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

constexpr int DefaultBitratePosition = 11; // 128Kbps
constexpr int DefaultQualityPosition = 1;  // High
constexpr double FormOpacity = 240.0 / 255.0;

// Held inside a function so that it is built on first use; one chooser serves every dialog, and an
// empty one means Qt's own folder dialog.
TProperties::FolderChooser& CurrentFolderChooser()
{
    static TProperties::FolderChooser chooser;
    return chooser;
}

// One text for each BitrateTable entry in table order, so a list position is also an index into
// the table.
QStringList BitrateTexts()
{
    QStringList texts;
    for (const uint32_t rate : BitrateTable)
        texts << QStringLiteral("%1Kbps").arg(rate);
    return texts;
}

QComboBox* PickList(QWidget* parent, const char* name, const QStringList& items, int position)
{
    auto* list = new QComboBox(parent);
    list->setObjectName(QLatin1String(name));
    list->setEditable(false);
    list->addItems(items);
    list->setCurrentIndex(position);
    return list;
}

QLabel* Label(QWidget* parent, const char* name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// Gives the part before the last slash: "/music/a.mp3" yields "/music", while both "/a.mp3" and a
// bare "a.mp3" yield an empty string.
QString DirectoryOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

QString FileNameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool IsEnterKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

QString TProperties::ChosenDirectory() const
{
    return DestinationDirectory->text();
}

// An empty directory leaves the path as it was. Otherwise trailing slashes go before one is put
// back: "/out/" with "/in/a.mp3" gives "/out/a.mp3", and "/" shrinks to nothing and gives
// "/a.mp3". A name below, such as "Band/01 Song.mp3", is kept with its folders and gives
// "/out/Band/01 Song.mp3".
QString ResultPathInDirectory(const QString& directory, const QString& resultPath, const QString& nameBelow)
{
    if (directory.isEmpty())
        return resultPath;
    QString folder = directory;
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder + QLatin1Char('/') + (nameBelow.isEmpty() ? FileNameOf(resultPath) : nameBelow);
}

// Takes the job list by reference and reads its rows at each show, so the list has to outlive the
// dialog.
TProperties::TProperties(QTreeWidget& jobs, TEncoderConfig& defaultConfig, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      jobs_(jobs),
      defaultConfig_(defaultConfig)
{
    setObjectName(QStringLiteral("Properties"));
    setWindowTitle(QStringLiteral("Properties"));
    setWindowOpacity(FormOpacity);
    setModal(true);
    // Comes before the loop below, which puts the filter only on children that exist by then; a
    // control added later would miss the form's keys.
    CreateControls();
    // The form sees every key before the control that has the focus.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
    // Hides the page of the method that is not chosen; filling the list ran before its signal was
    // connected, so nothing has done it yet.
    EncodeTypeChange();
}

void TProperties::SetFolderChooser(FolderChooser chooser)
{
    CurrentFolderChooser() = std::move(chooser);
}

void TProperties::CreateControls()
{
    auto* form = new QVBoxLayout(this);

    AdjustmentLabel = Label(this, "AdjustmentLabel", QStringLiteral("Adjustments of the selected files"));
    form->addWidget(AdjustmentLabel);
    Label1 = Label(this, "Label1", QStringLiteral("Destination directory:"));
    form->addWidget(Label1);
    auto* directoryRow = new QHBoxLayout;
    DestinationDirectory = new QLineEdit(this);
    DestinationDirectory->setObjectName(QStringLiteral("DestinationDirectory"));
    DestinationDirectory->setProperty(kFixedTextProperty, true); // a path, not words
    Label1->setBuddy(DestinationDirectory);
    FolderBrowse = new QToolButton(this);
    FolderBrowse->setObjectName(QStringLiteral("FolderBrowse"));
    FolderBrowse->setText(QStringLiteral("..."));
    FolderBrowse->setAutoRaise(true);
    FolderBrowse->setProperty(kFixedTextProperty, true);
    connect(FolderBrowse, &QToolButton::clicked, this, [this] { FolderBrowseClick(); });
    directoryRow->addWidget(DestinationDirectory, 1);
    directoryRow->addWidget(FolderBrowse);
    form->addLayout(directoryRow);

    Label2 = Label(this, "Label2", QStringLiteral("Destination name"));
    DestinationName = new QLineEdit(this);
    DestinationName->setObjectName(QStringLiteral("DestinationName"));
    DestinationName->setProperty(kFixedTextProperty, true);
    for (QWidget* unused : {static_cast<QWidget*>(Label2), static_cast<QWidget*>(DestinationName)}) {
        unused->setVisible(false);
        unused->setEnabled(false);
    }

    GroupBox1 = new QGroupBox(QStringLiteral("Config"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* config = new QGridLayout(GroupBox1);

    EncodeType = PickList(GroupBox1, "EncodeType", {QStringLiteral("CBR"), QStringLiteral("VBR")}, 0);
    // Connected after PickList has set the first position, because EncodeTypeChange uses MethodsPC
    // and the two pages, which do not exist yet at this point.
    connect(EncodeType, &QComboBox::currentIndexChanged, this, [this] { EncodeTypeChange(); });
    config->addWidget(EncodeType, 0, 0, Qt::AlignLeft);

    MethodsPC = new QTabWidget(GroupBox1);
    MethodsPC->setObjectName(QStringLiteral("MethodsPC"));
    CBRTS = new QWidget(MethodsPC);
    CBRTS->setObjectName(QStringLiteral("CBRTS"));
    auto* cbr = new QGridLayout(CBRTS);
    Label3 = Label(CBRTS, "Label3", QStringLiteral("Bitrate"));
    BitrateValue = PickList(CBRTS, "BitrateValue", BitrateTexts(), DefaultBitratePosition);
    Label4 = Label(CBRTS, "Label4", QStringLiteral("Quality"));
    // Choice hands over and the settings keep the position, not the word, so reordering these
    // texts would change the meaning of stored values.
    QualityValue = PickList(CBRTS, "QualityValue",
                            {QStringLiteral("Normal"), QStringLiteral("High"), QStringLiteral("Low"),
                             QStringLiteral("Voice")},
                            DefaultQualityPosition);
    cbr->addWidget(Label3, 0, 0);
    cbr->addWidget(BitrateValue, 0, 1);
    cbr->addWidget(Label4, 1, 0);
    cbr->addWidget(QualityValue, 1, 1);
    cbr->setColumnStretch(1, 1);
    cbr->setRowStretch(2, 1);
    MethodsPC->addTab(CBRTS, QStringLiteral("CBR"));

    VBRTS = new QWidget(MethodsPC);
    VBRTS->setObjectName(QStringLiteral("VBRTS"));
    auto* vbr = new QGridLayout(VBRTS);
    // The 18th, empty entry chooses nothing: the configuration keeps its value.
    const QStringList limits = BitrateTexts() << QString();
    Label6 = Label(VBRTS, "Label6", QStringLiteral("Min.Bitrate"));
    MinBitrateValue = PickList(VBRTS, "MinBitrateValue", limits, DefaultBitratePosition);
    Label7 = Label(VBRTS, "Label7", QStringLiteral("Max.Bitrate"));
    MaxBitrateValue = PickList(VBRTS, "MaxBitrateValue", limits, DefaultBitratePosition);
    Label5 = Label(VBRTS, "Label5", QStringLiteral("VBR Quality"));
    VBRQuality = new QSlider(Qt::Horizontal, VBRTS);
    VBRQuality->setObjectName(QStringLiteral("VBRQuality"));
    VBRQuality->setRange(0, VBRQualityMax);
    VBRQuality->setPageStep(1);
    VBRQuality->setTickInterval(1);
    VBRQuality->setTickPosition(QSlider::TicksBothSides);
    VBRQMax = Label(VBRTS, "VBRQMax", QStringLiteral("Better"));
    VBRQMin = Label(VBRTS, "VBRQMin", QStringLiteral("Worse"));
    vbr->addWidget(Label6, 0, 0);
    vbr->addWidget(MinBitrateValue, 0, 1, 1, 3);
    vbr->addWidget(Label7, 1, 0);
    vbr->addWidget(MaxBitrateValue, 1, 1, 1, 3);
    vbr->addWidget(Label5, 2, 0, 1, 4);
    auto* scale = new QHBoxLayout;
    scale->addWidget(VBRQMax);
    scale->addWidget(VBRQuality, 1);
    scale->addWidget(VBRQMin);
    VBRQuality->setMinimumWidth(VBRQuality->fontMetrics().averageCharWidth() * 20);
    vbr->addLayout(scale, 3, 0, 1, 4);
    vbr->setColumnStretch(1, 1);
    vbr->setRowStretch(4, 1);
    MethodsPC->addTab(VBRTS, QStringLiteral("VBR"));
    config->addWidget(MethodsPC, 1, 0);

    StereoMode = new QGroupBox(QStringLiteral("Mode"), GroupBox1);
    StereoMode->setObjectName(QStringLiteral("StereoMode"));
    StereoModeButtons = new QButtonGroup(StereoMode);
    StereoModeButtons->setObjectName(QStringLiteral("StereoModeButtons"));
    auto* modes = new QVBoxLayout(StereoMode);
    int position = 0;
    // Named so that a language file reaches them.
    for (const auto& [name, text] : {std::pair{"StereoButton", QStringLiteral("Stereo")},
                                     std::pair{"JoinStereoButton", QStringLiteral("Join stereo")},
                                     std::pair{"MonoButton", QStringLiteral("Mono")}}) {
        auto* button = new QRadioButton(text, StereoMode);
        button->setObjectName(QLatin1String(name));
        // Ids count up from 0 in the order listed, and the id is the mode position that Choice
        // returns and the settings store.
        StereoModeButtons->addButton(button, position++);
        modes->addWidget(button);
    }
    modes->addStretch(1);
    SetStereoModePosition(0);
    config->addWidget(StereoMode, 0, 1, 2, 1);
    config->setColumnStretch(0, 1);
    form->addWidget(GroupBox1, 1);

    auto* buttons = new QHBoxLayout;
    Button1 = new QPushButton(QStringLiteral("Ok"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    form->addLayout(buttons);
    // The names of the methods and the bit rates read the same in every language.
    for (QWidget* fixed : {static_cast<QWidget*>(EncodeType), static_cast<QWidget*>(BitrateValue),
                           static_cast<QWidget*>(MinBitrateValue), static_cast<QWidget*>(MaxBitrateValue)})
        fixed->setProperty(kFixedTextProperty, true);
}

void TProperties::SetStereoModePosition(int position)
{
    // A position outside ModeTable is brought to its nearest end, so -1 becomes 0.
    const int clamped = std::clamp(position, 0, int(ModeTable.size()) - 1);
    StereoModeButtons->button(clamped)->setChecked(true);
}

int TProperties::StereoModePosition() const
{
    // checkedId is -1 when no button is checked; that reads as position 0, stereo.
    return std::max(0, StereoModeButtons->checkedId());
}

// Gathers both methods' controls whichever page is showing; the vbr flag tells which method was
// chosen. The bit rates are list positions, not rates: the default 128Kbps goes out as 11.
DialogEncoderChoice TProperties::Choice() const
{
    DialogEncoderChoice choice;
    choice.vbr = EncodeType->currentIndex() == 1;
    choice.bitrate = BitrateValue->currentIndex();
    choice.mode = StereoModePosition();
    choice.quality = QualityValue->currentIndex();
    choice.vbrQuality = VBRQuality->value();
    choice.minBitrate = MinBitrateValue->currentIndex();
    choice.maxBitrate = MaxBitrateValue->currentIndex();
    return choice;
}

bool TProperties::VbrPageActive() const
{
    return MethodsPC->currentWidget() == VBRTS;
}

void TProperties::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Set before FormShow, so a failure while filling the controls still counts as a show.
    wasShown_ = true;
    try {
        FormShow();
    } catch (const std::exception& e) {
        // The dialog still opens, with the controls as far as they were set.
        SetLogDirectory(Settings::InstallDirectory().toStdString());
        ReportError(BuildExceptionRecord(e));
    }
}

void TProperties::FormShow()
{
    // Comes before the return for an empty selection, as the dialog also serves the defaults;
    // stored positions replace whatever a cancelled show left in the controls.
    LoadStoredPositions();

    // In list order, so the topmost selected row, not the one clicked first, supplies the folder
    // and name below.
    const QList<QTreeWidgetItem*> selected = [this] {
        QList<QTreeWidgetItem*> items;
        for (int i = 0; i < jobs_.topLevelItemCount(); ++i) {
            if (jobs_.topLevelItem(i)->isSelected())
                items << jobs_.topLevelItem(i);
        }
        return items;
    }();
    if (selected.isEmpty())
        return;
    const QTreeWidgetItem& first = *selected.first();
    // One substitution each: a file name holding "%2" stays as it is.
    const QString subject = selected.size() == 1
                                ? first.text(NameColumn)
                                : QString(filesFormat_).replace(QStringLiteral("%1"), QLocale().toString(selected.size()));
    // The count is put in the files text first, and the result in the caption: with "%1 files" and
    // "Properties of %1", three rows give "Properties of 3 files".
    setWindowTitle(QString(captionFormat_).replace(QStringLiteral("%1"), subject));
    const QString resultPath = first.text(ResultPathColumn);
    // A name from tags lies below the destination, which is what the dialog changes.
    const auto* job = dynamic_cast<const JobItem*>(&first);
    // A row "/out/Band/01 Song.mp3" with the name below "Band/01 Song.mp3" shows its Destination,
    // not "/out/Band", which ResultPathInDirectory would otherwise extend with "Band" a second
    // time.
    const QString folder = job && !job->NameBelow().isEmpty() ? job->Destination() : DirectoryOf(resultPath);
    DestinationDirectory->setText(folder + QLatin1Char('/'));
    DestinationName->setText(FileNameOf(resultPath));
}

// TranslateComposedTexts reads these by position: the caption first, the text for several files
// second.
const QStringList& TProperties::LanguageVariables()
{
    static const QStringList names = {QStringLiteral("CaptionLocale"), QStringLiteral("FilesLocale")};
    return names;
}

void TProperties::TranslateComposedTexts(const TObjectTranslate& translator)
{
    // Without its "%1" a text would drop the file name or the count.
    const auto take = [&translator](QString& format, const QString& name) {
        const QString given = translator.GetVariable(name);
        if (given.contains(QStringLiteral("%1")))
            format = given;
    };
    take(captionFormat_, LanguageVariables()[0]);
    take(filesFormat_, LanguageVariables()[1]);
}

// A value missing from the store leaves its control alone, and a store that cannot be opened
// leaves them all.
void TProperties::LoadStoredPositions()
{
    const auto settings = Settings::Open(Settings::Access::Read);
    if (!settings)
        return;
    if (settings->Has(Stored::Mode))
        SetStereoModePosition(settings->Read(Stored::Mode));
    if (settings->Has(Stored::Bitrate))
        BitrateValue->setCurrentIndex(settings->Read(Stored::Bitrate));
    if (settings->Has(Stored::Quality))
        QualityValue->setCurrentIndex(settings->Read(Stored::Quality));
    if (settings->Has(Stored::EnableVBR))
        EncodeType->setCurrentIndex(settings->Read(Stored::EnableVBR) ? 1 : 0);
    // Setting the index emits a change only if it differs, so the pages are matched to the list
    // here in any case.
    EncodeTypeChange();
    if (settings->Has(Stored::VBRQuality))
        VBRQuality->setValue(settings->Read(Stored::VBRQuality));
    if (settings->Has(Stored::MinBitrate))
        MinBitrateValue->setCurrentIndex(settings->Read(Stored::MinBitrate));
    if (settings->Has(Stored::MaxBitrate))
        MaxBitrateValue->setCurrentIndex(settings->Read(Stored::MaxBitrate));
}

void TProperties::EncodeTypeChange()
{
    const bool vbr = EncodeType->currentIndex() == 1;
    QWidget* const shown = vbr ? VBRTS : CBRTS;
    QWidget* const hidden = vbr ? CBRTS : VBRTS;
    // The wanted page is made visible and current before the other is hidden, so the tab widget is
    // not left without a visible page in between.
    MethodsPC->setTabVisible(MethodsPC->indexOf(shown), true);
    MethodsPC->setCurrentWidget(shown);
    MethodsPC->setTabVisible(MethodsPC->indexOf(hidden), false);
}

void TProperties::Button1Click()
{
    StoreChoice();
    accept();
}

// The default configuration changes even when the settings cannot be opened for writing; then the
// choice lasts only as long as that object. The selected rows are left to the caller.
void TProperties::StoreChoice()
{
    const DialogEncoderChoice choice = Choice();
    ApplyDialogToDefault(defaultConfig_, choice, VbrPageActive());
    if (auto settings = Settings::OpenToStore())
        settings->WriteEncoderSettings(choice);
}

void TProperties::Button2Click()
{
    reject();
}

void TProperties::FolderBrowseClick()
{
    const FolderChooser& chooser = CurrentFolderChooser();
    QString folder = chooser ? chooser(this, browseDir_)
                             : QFileDialog::getExistingDirectory(this, QString(), browseDir_,
                                                                 QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;
    // A lone "/" is kept, as the root has no shorter form; "/music//" becomes "/music".
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    browseDir_ = folder;
    DestinationDirectory->setText(folder);
}

bool TProperties::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true keeps the key from the control; keys the form does not take go on to it as
    // usual.
    if (event->type() == QEvent::KeyPress && isVisible()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (FormKeyDown(watched, key->key(), key->modifiers()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Escape cancels from whichever control has the focus, and Return or keypad Enter accepts, except
// on the two buttons: there the key goes to the button, so Enter on Cancel does not accept.
bool TProperties::FormKeyDown(QObject* target, int key, Qt::KeyboardModifiers shift)
{
    if (key == Qt::Key_Escape) {
        reject();
        return true;
    }
    if (!IsEnterKey(key) || target == Button1 || target == Button2)
        return false;
    if (target == DestinationDirectory && shift.testFlag(Qt::ControlModifier)) {
        // Accepted first, as the form sees the key first; the browser then
        // still gets its say on the folder.
        StoreChoice();
        FolderBrowseClick();
        // Accepts even when the browse was cancelled, with the directory field as it stood; the
        // caller reads ChosenDirectory after exec, so a folder picked just now still counts.
        accept();
        return true;
    }
    Button1Click();
    return true;
}
