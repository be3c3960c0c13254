// The settings dialog: what it shows, what OK changes and what Cancel leaves.
#include "AddFixture.h"

#include "JobItem.h"
#include "Named.h"
#include "PropertiesPopup.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <cstring>
#include <string>

namespace {

bool SameConfig(const TEncoderConfig& first, const TEncoderConfig& second)
{
    // Comparing raw bytes covers each field without naming it, so a field added later is checked
    // too. Any padding counts as well, so the two sides should stem from copies of one
    // configuration rather than from separate field-by-field filling.
    return std::memcmp(&first, &second, sizeof first) == 0;
}

// A file that cannot be opened gives the same empty array as an empty file, so a comparison of two
// results cannot tell these two states apart.
QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Tests that only read the dialog leave through this button, so that looking alters neither the
// defaults nor the store. DismissTable checks that promise with a mouse click on the same button.
void Cancel(TProperties& dialog)
{
    Named<QPushButton>(dialog, "Button2")->click();
}

} // namespace

class PropertiesTest : public AddTest {
protected:
    // A window with three rows, as the file dialog would add them.
    std::unique_ptr<TZOTAMain> WindowWithRows()
    {
        auto window = OpenWindow();
        // The order fixes the row numbers used by the tests: one.wav is row 0, two.wav row 1 and
        // three.wav row 2. Each row starts with its MP3 beside the source, such as /music/two.mp3.
        for (const char* name : {"one.wav", "two.wav", "three.wav"})
            window->Jobs().AddJob(QStringLiteral("/music/") + QString::fromLatin1(name), QStringLiteral("44100"));
        return window;
    }
};

TEST_F(PropertiesTest, CaptionAndFolderComeFromTheFirstSelectedRow)
{
    auto window = WindowWithRows();
    // Row 1 alone gets another folder, so the folder the dialog shows tells whether this row or
    // one of its neighbours was asked.
    window->Jobs().JobAt(1)->setText(ResultPathColumn, QStringLiteral("/out/mp3/two.mp3"));
    QString caption;
    QString folder;
    // The texts are copied out while the dialog is open, because the same lambda closes it before
    // it returns. The expectations then run on the copies.
    const auto look = [&](TProperties& dialog) {
        caption = dialog.windowTitle();
        folder = Named<QLineEdit>(dialog, "DestinationDirectory")->text();
        Cancel(dialog);
    };

    // No row has been selected yet, so the caption carries no file name and the folder field is
    // empty.
    WithDialog(*window, look);
    EXPECT_EQ(caption, QStringLiteral("Properties"));
    EXPECT_EQ(folder, QString());

    SelectRows(*window, {1});
    WithDialog(*window, look);
    EXPECT_EQ(caption, QStringLiteral("Properties: two.wav"));
    EXPECT_EQ(folder, QStringLiteral("/out/mp3/"));
    // The name field is read after the dialog has closed: the window keeps one dialog, and its
    // fields hold their texts between two openings.
    EXPECT_EQ(Named<QLineEdit>(window->Properties(), "DestinationName")->text(), QStringLiteral("two.mp3"));
    EXPECT_FALSE(Named<QLineEdit>(window->Properties(), "DestinationName")->isVisible());

    // Row 1, the one with /out/mp3/, is listed last. The expected /music/ therefore shows that its
    // folder does not win once row 0 is selected too, while the caption changes from a file name
    // to a count.
    SelectRows(*window, {2, 0, 1});
    WithDialog(*window, look);
    EXPECT_EQ(caption, QStringLiteral("Properties: 3 files"));
    EXPECT_EQ(folder, QStringLiteral("/music/"));

    // Without a selection the last texts stay.
    window->Jobs().clearSelection();
    WithDialog(*window, look);
    EXPECT_EQ(caption, QStringLiteral("Properties: 3 files"));
}

struct FolderCase {
    const char* name;
    // An empty text stands for a field the user has cleared, which leaves the rows in their
    // present folder.
    const char* typed;
    // This is the path expected for row 0. The one for row 2 is derived from it in the test.
    const char* resultPath;
};

class DestinationTable : public PropertiesTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(DestinationTable, SeparatorsAreNeverDoubled)
{
    const FolderCase& c = GetParam();
    auto window = WindowWithRows();
    // Row 1 stays out of the selection and lies between the two chosen rows, so a change applied
    // to the whole range from 0 to 2 would show up in it.
    SelectRows(*window, {0, 2});
    WithDialog(*window, [&c](TProperties& dialog) {
        Named<QLineEdit>(dialog, "DestinationDirectory")->setText(QString::fromUtf8(c.typed));
        Named<QPushButton>(dialog, "Button1")->click();
    });
    EXPECT_EQ(window->Jobs().JobAt(0)->text(ResultPathColumn), QString::fromUtf8(c.resultPath));
    EXPECT_EQ(window->Jobs().JobAt(1)->text(ResultPathColumn), QStringLiteral("/music/two.mp3"));
    // The replacement turns /out/one.mp3 into /out/three.mp3. It hits each "one" in the path, so a
    // new case must not use a folder whose name contains these letters.
    EXPECT_EQ(window->Jobs().JobAt(2)->text(ResultPathColumn),
              QString::fromUtf8(c.resultPath).replace(QStringLiteral("one"), QStringLiteral("three")));
}

// The folder and the file name are joined by exactly one separator: "/out", "/out/" and "/out//"
// all lead to /out/one.mp3, and "/" leads to /one.mp3, not //one.mp3. The last case takes a folder
// name with a non-ASCII letter through the field and back.
INSTANTIATE_TEST_SUITE_P(
    Folders, DestinationTable,
    ::testing::Values(FolderCase{"Trailing", "/out/", "/out/one.mp3"},
                      FolderCase{"Bare", "/out", "/out/one.mp3"},
                      FolderCase{"Doubled", "/out//", "/out/one.mp3"},
                      FolderCase{"Root", "/", "/one.mp3"},
                      FolderCase{"Empty", "", "/music/one.mp3"},
                      FolderCase{"Utf8", "/Müsik", "/Müsik/one.mp3"}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

struct MappingCase {
    const char* name;
    int encodeType;
    // These are positions in the controls, not values. In the bitrate lists position 4 is 40, 7 is
    // 64, 13 is 192 and 15 is 256 kbit/s.
    int bitrate, quality, mode, minBitrate, maxBitrate, vbrQuality;
    // Expected configuration and stored "EnableVBR".
    uint32_t dwBitrate, dwMaxBitrate;
    // The expected numbers differ from the positions: quality 2 becomes preset 3, and stereo
    // button 2 becomes mode 3 although buttons 0 and 1 keep their numbers. The flag is -1 for on,
    // not 1.
    int32_t nPreset, nMode, vbrFlag;
    uint32_t nVBRQuality;
};

class MappingTable : public PropertiesTest, public ::testing::WithParamInterface<MappingCase> {};

TEST_P(MappingTable, OkChangesDefaultsSelectedRowsAndStore)
{
    const MappingCase& c = GetParam();
    WriteStore();
    auto window = WindowWithRows();
    TEncoderConfig before = window->DefaultConfig();
    // Neither number can come from a choice made in the cases below, so finding 999 or 7
    // afterwards proves that the old value was kept.
    before.dwMaxBitrate = 999;
    before.nVBRQuality = 7;
    // The rows were added earlier and have configurations of their own, so setting the defaults
    // does not reach them. The marked configuration is therefore written into rows 0 and 1
    // separately.
    window->SetDefaultConfig(before);
    *window->Jobs().JobAt(0)->Config() = before;
    *window->Jobs().JobAt(1)->Config() = before;
    // Row 0 stays unselected as the control: it starts out equal to row 1 and must still equal the
    // starting configuration at the end.
    SelectRows(*window, {1});

    WithDialog(*window, [&c](TProperties& dialog) {
        Named<QComboBox>(dialog, "EncodeType")->setCurrentIndex(c.encodeType);
        Named<QComboBox>(dialog, "BitrateValue")->setCurrentIndex(c.bitrate);
        Named<QComboBox>(dialog, "QualityValue")->setCurrentIndex(c.quality);
        // The group finds the button by its id, and the click checks it as a user would, which
        // also unchecks the one checked before.
        Named<QButtonGroup>(dialog, "StereoModeButtons")->button(c.mode)->click();
        Named<QComboBox>(dialog, "MinBitrateValue")->setCurrentIndex(c.minBitrate);
        Named<QComboBox>(dialog, "MaxBitrateValue")->setCurrentIndex(c.maxBitrate);
        // All controls are set in each case, also those of the page that is not in use, so that
        // the test sees whether a value from the wrong page gets into the configuration.
        Named<QSlider>(dialog, "VBRQuality")->setValue(c.vbrQuality);
        Named<QPushButton>(dialog, "Button1")->click();
    });

    // OK has to write the same values to the defaults and to the selected row. The element type is
    // spelled out so that both pointers convert to it, since a bare braced list needs elements of
    // one type.
    for (const TEncoderConfig* config : std::initializer_list<const TEncoderConfig*>{&window->DefaultConfig(), window->Jobs().JobAt(1)->Config()}) {
        EXPECT_EQ(config->dwBitrate, c.dwBitrate);
        EXPECT_EQ(config->dwMaxBitrate, c.dwMaxBitrate);
        EXPECT_EQ(config->nPreset, c.nPreset);
        EXPECT_EQ(config->nMode, c.nMode);
        EXPECT_EQ(config->bEnableVBR, c.vbrFlag);
        EXPECT_EQ(config->bWriteVBRHeader, c.vbrFlag);
        EXPECT_EQ(config->nVBRQuality, c.nVBRQuality);
        // None of the choices above is a sample rate, so this field has to come through from the
        // configuration that was there before.
        EXPECT_EQ(config->dwSampleRate, before.dwSampleRate);
    }
    EXPECT_TRUE(SameConfig(*window->Jobs().JobAt(0)->Config(), before)) << "an unselected row changed";
    // The store keeps positions, and it keeps them for both pages. In the Vbr64To256 case it holds
    // "13" for Bitrate although dwBitrate became 64, and "1" for EnableVBR although the flag in
    // the configuration is -1.
    EXPECT_EQ(StoredValue(QStringLiteral("Bitrate")), QString::number(c.bitrate));
    EXPECT_EQ(StoredValue(QStringLiteral("Quality")), QString::number(c.quality));
    EXPECT_EQ(StoredValue(QStringLiteral("SMode")), QString::number(c.mode));
    EXPECT_EQ(StoredValue(QStringLiteral("EnableVBR")), QString::number(c.encodeType));
    EXPECT_EQ(StoredValue(QStringLiteral("VBRQuality")), QString::number(c.vbrQuality));
    EXPECT_EQ(StoredValue(QStringLiteral("MinBitrate")), QString::number(c.minBitrate));
    EXPECT_EQ(StoredValue(QStringLiteral("MaxBitrate")), QString::number(c.maxBitrate));

    // Rows added afterwards carry the new defaults.
    window->Jobs().AddJob(QStringLiteral("/music/new.wav"), QStringLiteral("8000"));
    // The new row is the fourth and so has index 3. It was added after OK without being selected,
    // so its values can only stem from the defaults.
    EXPECT_TRUE(SameConfig(*window->Jobs().JobAt(3)->Config(), window->DefaultConfig()));
}

// The encode type decides which list feeds dwBitrate. With type 0 it is BitrateValue, so position
// 13 gives 192 and the minimum at position 7 is ignored. With type 1 it is MinBitrateValue, so
// position 7 gives 64 and the 13 is ignored.
INSTANTIATE_TEST_SUITE_P(
    Choices, MappingTable,
    ::testing::Values(
        // CBR keeps the VBR limit and quality that were there.
        MappingCase{"Cbr192LowMono", 0, 13, 2, 2, 7, 15, 2, 192, 999, 3, 3, 0, 7},
        MappingCase{"Vbr64To256", 1, 13, 0, 1, 7, 15, 2, 64, 256, 1, 1, -1, 2},
        // The 18th, empty entry changes nothing.
        MappingCase{"VbrEmptyMaximum", 1, 0, 3, 0, 4, 17, 9, 40, 999, 4, 0, -1, 9}),
    [](const ::testing::TestParamInfo<MappingCase>& info) { return info.param.name; });

// The first OK leaves a VBR configuration of 64 to 256 kbit/s with quality 4. The second replaces
// dwBitrate by 192 and clears the flag, but 256 and 4 stay.
TEST_F(PropertiesTest, CbrAfterVbrKeepsTheVbrLimitAndQuality)
{
    auto window = WindowWithRows();
    SelectRows(*window, {0});
    WithDialog(*window, [](TProperties& dialog) {
        Named<QComboBox>(dialog, "EncodeType")->setCurrentIndex(1);
        Named<QComboBox>(dialog, "MinBitrateValue")->setCurrentIndex(7);
        Named<QComboBox>(dialog, "MaxBitrateValue")->setCurrentIndex(15);
        Named<QSlider>(dialog, "VBRQuality")->setValue(4);
        Named<QPushButton>(dialog, "Button1")->click();
    });
    // Row 0 is still selected, so the second OK works on the very configuration that the first one
    // wrote.
    WithDialog(*window, [](TProperties& dialog) {
        Named<QComboBox>(dialog, "EncodeType")->setCurrentIndex(0);
        Named<QComboBox>(dialog, "BitrateValue")->setCurrentIndex(13);
        Named<QPushButton>(dialog, "Button1")->click();
    });
    for (const TEncoderConfig* config : std::initializer_list<const TEncoderConfig*>{&window->DefaultConfig(), window->Jobs().JobAt(0)->Config()}) {
        EXPECT_EQ(config->dwBitrate, 192u);
        EXPECT_EQ(config->dwMaxBitrate, 256u);
        EXPECT_EQ(config->nVBRQuality, 4u);
        EXPECT_EQ(config->bEnableVBR, 0);
    }
}

enum class Dismiss { CancelButton, Escape, CloseButton, EnterOnCancel };

class DismissTable : public PropertiesTest, public ::testing::WithParamInterface<Dismiss> {};

TEST_P(DismissTable, ChangesNothingAndTheNextShowHasTheStoredValues)
{
    // The stored positions 13 and 0 differ from the 2 and 1 set in the dialog below, so a value
    // that survives the dismissal can be told from one that was loaded again.
    WriteStore({{QStringLiteral("Bitrate"), QStringLiteral("13")},
                {QStringLiteral("EnableVBR"), QStringLiteral("0")}});
    auto window = WindowWithRows();
    SelectRows(*window, {0});
    // The defaults and the row's configuration are taken as copies. References would follow any
    // change and make the later comparisons true by themselves.
    const TEncoderConfig defaults = window->DefaultConfig();
    const TEncoderConfig row = *window->Jobs().JobAt(0)->Config();
    const QByteArray store = FileBytes(StorePath());

    WithDialog(*window, [](TProperties& dialog) {
        Named<QComboBox>(dialog, "EncodeType")->setCurrentIndex(1);
        Named<QComboBox>(dialog, "BitrateValue")->setCurrentIndex(2);
        Named<QLineEdit>(dialog, "DestinationDirectory")->setText(QStringLiteral("/elsewhere"));
        switch (GetParam()) {
        case Dismiss::CancelButton:
            QTest::mouseClick(Named<QPushButton>(dialog, "Button2"), Qt::LeftButton);
            break;
        case Dismiss::Escape:
            // The key goes to a combo box, not to the dialog, so the box must let Escape through
            // for the dialog to close.
            QTest::keyClick(Named<QComboBox>(dialog, "BitrateValue"), Qt::Key_Escape);
            break;
        case Dismiss::CloseButton:
            dialog.close();
            break;
        case Dismiss::EnterOnCancel:
            // The focus has to be on the button first. Return accepts the dialog from the controls
            // listed for EnterTable, but here it must press Cancel instead.
            Named<QPushButton>(dialog, "Button2")->setFocus();
            QTest::keyClick(Named<QPushButton>(dialog, "Button2"), Qt::Key_Return);
            break;
        }
    });

    EXPECT_FALSE(window->Properties().isVisible());
    EXPECT_TRUE(SameConfig(window->DefaultConfig(), defaults));
    EXPECT_TRUE(SameConfig(*window->Jobs().JobAt(0)->Config(), row));
    EXPECT_EQ(window->Jobs().JobAt(0)->text(ResultPathColumn), QStringLiteral("/music/one.mp3"));
    // Comparing the whole file also catches a write of an entry that no other expectation reads.
    EXPECT_EQ(FileBytes(StorePath()), store);

    // The start value -1 is no position in a list, so the expectations also fail if the lambda
    // never runs.
    int bitrate = -1;
    int type = -1;
    // The dialog was left with 2 and 1 in its controls. Seeing 13 and 0 now means that showing it
    // loads the store again.
    WithDialog(*window, [&](TProperties& dialog) {
        bitrate = Named<QComboBox>(dialog, "BitrateValue")->currentIndex();
        type = Named<QComboBox>(dialog, "EncodeType")->currentIndex();
        Cancel(dialog);
    });
    EXPECT_EQ(bitrate, 13);
    EXPECT_EQ(type, 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, DismissTable,
                         ::testing::Values(Dismiss::CancelButton, Dismiss::Escape,
                                           Dismiss::CloseButton, Dismiss::EnterOnCancel),
                         [](const ::testing::TestParamInfo<Dismiss>& info) {
                             switch (info.param) {
                             case Dismiss::CancelButton: return "CancelButton";
                             case Dismiss::Escape: return "Escape";
                             case Dismiss::CloseButton: return "CloseButton";
                             case Dismiss::EnterOnCancel: return "EnterOnCancel";
                             }
                             // The switch covers each enumerator, so this is reached only by a
                             // value outside the enumeration. It gives that path the return value
                             // it needs.
                             return "";
                         });

class EnterTable : public PropertiesTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EnterTable, EnterOnAControlAccepts)
{
    auto window = WindowWithRows();
    WithDialog(*window, [](TProperties& dialog) {
        // Position 0 is 8 kbit/s, which differs from the 128 of the design, so finding 8 in the
        // defaults proves that the key led to OK.
        Named<QComboBox>(dialog, "BitrateValue")->setCurrentIndex(0);
        // The names belong to combo boxes, a line edit and a button, so the lookup uses QWidget,
        // the base they share.
        auto* control = dialog.findChild<QWidget*>(QString::fromLatin1(GetParam()));
        ASSERT_NE(control, nullptr);
        QTest::keyClick(control, Qt::Key_Return);
        // If the key did not close the dialog, it is cancelled here so that it does not stay open.
        // Cancel changes no defaults, so the expectation below then fails.
        if (dialog.isVisible())
            Cancel(dialog);
    });
    EXPECT_EQ(window->DefaultConfig().dwBitrate, 8u);
}

INSTANTIATE_TEST_SUITE_P(Controls, EnterTable,
                         ::testing::Values("BitrateValue", "QualityValue", "EncodeType",
                                           "DestinationDirectory", "Button1"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // The object name doubles as the test's name, which works only while
                             // it consists of letters, digits and underscores.
                             return std::string(info.param);
                         });

TEST_F(PropertiesTest, VbrSliderAndEnterAccept)
{
    auto window = WindowWithRows();
    WithDialog(*window, [](TProperties& dialog) {
        Named<QComboBox>(dialog, "EncodeType")->setCurrentIndex(1);
        Named<QSlider>(dialog, "VBRQuality")->setValue(3);
        // Key_Enter is the key on the numeric pad. The other tests send Key_Return, so both keys
        // are covered.
        QTest::keyClick(Named<QSlider>(dialog, "VBRQuality"), Qt::Key_Enter);
        if (dialog.isVisible())
            Cancel(dialog);
    });
    EXPECT_EQ(window->DefaultConfig().nVBRQuality, 3u);
    EXPECT_EQ(window->DefaultConfig().bEnableVBR, -1);
}

TEST_F(PropertiesTest, CtrlEnterInTheFolderFieldBrowsesThenAccepts)
{
    auto window = WindowWithRows();
    SelectRows(*window, {0});
    QStringList starts;
    // The chooser stands in for the folder dialog and notes where each browse would start. It is
    // set on the class, not on one dialog, and refers to a local list, so it must not be called
    // once this test has ended.
    TProperties::SetFolderChooser([&starts](QWidget*, const QString& start) {
        starts << start;
        return QStringLiteral("/picked/");
    });
    WithDialog(*window, [](TProperties& dialog) {
        Named<QComboBox>(dialog, "BitrateValue")->setCurrentIndex(0);
        // One key press has to do both steps in this order: take the chosen folder into the field,
        // then accept, so that row 0 already gets /picked/.
        QTest::keyClick(Named<QLineEdit>(dialog, "DestinationDirectory"), Qt::Key_Return, Qt::ControlModifier);
        if (dialog.isVisible())
            Cancel(dialog);
    });
    EXPECT_EQ(window->Jobs().JobAt(0)->text(ResultPathColumn), QStringLiteral("/picked/one.mp3"));
    EXPECT_EQ(window->DefaultConfig().dwBitrate, 8u);

    // The browser starts where it last ended, not at the field's text.
    WithDialog(*window, [](TProperties& dialog) {
        Named<QToolButton>(dialog, "FolderBrowse")->click();
        // The chooser returned "/picked/", but the field shows it without the closing separator.
        EXPECT_EQ(Named<QLineEdit>(dialog, "DestinationDirectory")->text(), QStringLiteral("/picked"));
        Cancel(dialog);
    });
    // The first start is empty although row 0 lies in /music/, which shows that the field's text
    // is not used. The second is the folder the first browse ended with.
    EXPECT_EQ(starts, (QStringList{QString(), QStringLiteral("/picked")}));
}

TEST_F(PropertiesTest, ShowLoadsStoredPositionsAndTheMatchingPage)
{
    WriteStore({{QStringLiteral("SMode"), QStringLiteral("2")},
                {QStringLiteral("Bitrate"), QStringLiteral("3")},
                {QStringLiteral("Quality"), QStringLiteral("0")},
                {QStringLiteral("EnableVBR"), QStringLiteral("1")},
                {QStringLiteral("VBRQuality"), QStringLiteral("6")},
                {QStringLiteral("MinBitrate"), QStringLiteral("4")},
                {QStringLiteral("MaxBitrate"), QStringLiteral("99")}});
    auto window = WindowWithRows();
    WithDialog(*window, [](TProperties& dialog) {
        EXPECT_EQ(Named<QButtonGroup>(dialog, "StereoModeButtons")->checkedId(), 2);
        EXPECT_EQ(Named<QComboBox>(dialog, "BitrateValue")->currentIndex(), 3);
        EXPECT_EQ(Named<QComboBox>(dialog, "QualityValue")->currentIndex(), 0);
        EXPECT_EQ(Named<QComboBox>(dialog, "EncodeType")->currentIndex(), 1);
        EXPECT_EQ(Named<QSlider>(dialog, "VBRQuality")->value(), 6);
        EXPECT_EQ(Named<QComboBox>(dialog, "MinBitrateValue")->currentIndex(), 4);
        // Position 99 lies beyond the 18 entries, so the box ends up with no selection, which Qt
        // reports as -1.
        EXPECT_EQ(Named<QComboBox>(dialog, "MaxBitrateValue")->currentIndex(), -1);
        EXPECT_EQ(Named<QTabWidget>(dialog, "MethodsPC")->currentWidget(), Named<QWidget>(dialog, "VBRTS"));
        // The page of the other encode type is hidden as a tab, not merely left in the background,
        // so the user cannot turn to it.
        EXPECT_FALSE(Named<QTabWidget>(dialog, "MethodsPC")->isTabVisible(Named<QTabWidget>(dialog, "MethodsPC")->indexOf(Named<QWidget>(dialog, "CBRTS"))));
        // The page follows the type at once, before any OK.
        Named<QComboBox>(dialog, "EncodeType")->setCurrentIndex(0);
        EXPECT_EQ(Named<QTabWidget>(dialog, "MethodsPC")->currentWidget(), Named<QWidget>(dialog, "CBRTS"));
        EXPECT_FALSE(Named<QTabWidget>(dialog, "MethodsPC")->isTabVisible(Named<QTabWidget>(dialog, "MethodsPC")->indexOf(Named<QWidget>(dialog, "VBRTS"))));
        Cancel(dialog);
    });
}

TEST_F(PropertiesTest, DesignDefaultsWithoutStore)
{
    // No store is written here, so the values below are those the form itself brings along.
    auto window = WindowWithRows();
    WithDialog(*window, [](TProperties& dialog) {
        EXPECT_EQ(Named<QComboBox>(dialog, "EncodeType")->currentText(), QStringLiteral("CBR"));
        EXPECT_EQ(Named<QComboBox>(dialog, "BitrateValue")->currentText(), QStringLiteral("128Kbps"));
        EXPECT_EQ(Named<QComboBox>(dialog, "BitrateValue")->count(), 17);
        // The list for the maximum has one entry more than the 17 bitrates: the empty one at
        // position 17, which the VbrEmptyMaximum case picks to leave the old limit alone.
        EXPECT_EQ(Named<QComboBox>(dialog, "MaxBitrateValue")->count(), 18);
        EXPECT_EQ(Named<QComboBox>(dialog, "MaxBitrateValue")->itemText(17), QString());
        EXPECT_EQ(Named<QComboBox>(dialog, "QualityValue")->currentText(), QStringLiteral("High"));
        EXPECT_EQ(Named<QButtonGroup>(dialog, "StereoModeButtons")->checkedButton()->text(), QStringLiteral("Stereo"));
        EXPECT_EQ(Named<QSlider>(dialog, "VBRQuality")->value(), 0);
        Cancel(dialog);
    });
}

TEST_F(PropertiesTest, BadStoredValueIsReportedAndTheDialogStillOpens)
{
    WriteStore({{QStringLiteral("SMode"), QStringLiteral("1")},
                {QStringLiteral("Bitrate"), QStringLiteral("abc")}});
    auto window = WindowWithRows();
    // Counting from here leaves only the reports that opening the dialog causes.
    const size_t atStart = questions.size(); // the window's own start-up read reports it too
    bool opened = false;
    WithDialog(*window, [&opened](TProperties& dialog) {
        opened = dialog.isVisible();
        // SMode is still loaded, so one unreadable entry does not cost the others their stored
        // values.
        EXPECT_EQ(Named<QButtonGroup>(dialog, "StereoModeButtons")->checkedId(), 1);
        Cancel(dialog);
    });
    EXPECT_TRUE(opened);
    EXPECT_EQ(questions.size(), atStart + 1);
    EXPECT_TRUE(LogText().contains(QStringLiteral("---Exception info---")));
}

TEST_F(PropertiesTest, ContextMenuEntryOpensTheDialogAtTheMenu)
{
    auto window = WindowWithRows();
    SelectRows(*window, {2});
    WithDialog(*window, [](TProperties& dialog) { Named<QPushButton>(dialog, "Button1")->click(); }, true);
    // A popup's position is in screen coordinates, so the point inside the window is mapped first.
    Named<QMenu>(*window, "PopupMenu")->move(window->mapToGlobal(QPoint(40, 60)));
    QPoint at;
    WithDialog(*window, [&at](TProperties& dialog) {
        at = dialog.pos();
        Cancel(dialog);
    }, true);
    // The dialog is compared with the menu's actual position, not with the requested point, so the
    // test holds even if the menu ends up elsewhere.
    EXPECT_EQ(at, Named<QMenu>(*window, "PopupMenu")->pos());
}

TEST_F(PropertiesTest, LanguageFileTranslatesTheDialog)
{
    WriteStore();
    QFile file(DataDir() + QStringLiteral("/language.xml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<Lang Language="de">
  <ZOTA/>
  <PropertiesPopup Caption="Eigenschaften">
    <Components>
      <C Name="Label1" Caption="Zielordner:"/>
      <C Name="Button2" Caption="Abbrechen"/>
    </Components>
  </PropertiesPopup>
</Lang>)");
    // Closing flushes the text to disk, which has to happen before the window opens and reads it.
    file.close();
    auto window = OpenWindow();
    // The translation is in place although the dialog was never shown, as the last expectation of
    // this test confirms.
    EXPECT_EQ(window->Properties().windowTitle(), QStringLiteral("Eigenschaften"));
    EXPECT_EQ(Named<QLabel>(window->Properties(), "Label1")->text(), QStringLiteral("Zielordner:"));
    EXPECT_EQ(Named<QPushButton>(window->Properties(), "Button2")->text(), QStringLiteral("Abbrechen"));
    EXPECT_FALSE(window->Properties().isVisible());
}

// With names from tags the dialog's folder is the destination above the
// name: taken unchanged, it nested the name's folders below themselves.
TEST_F(PropertiesTest, NamesFromTagsStayBelowTheDestinationTheDialogChanges)
{
    // The template turns /music/one.wav into the name music/one, so below the destination /music
    // the result is /music/music/one.mp3.
    WriteStore({{QStringLiteral("NameTemplate"), QStringLiteral("{folder}/{filename}")}});
    auto window = WindowWithRows();
    EXPECT_EQ(window->Jobs().JobAt(0)->text(ResultPathColumn), QStringLiteral("/music/music/one.mp3"));
    SelectRows(*window, {0});
    // An empty first text means that OK is pressed with the field untouched, which must leave the
    // path as it was. The second round moves the destination and must keep the name's own folder:
    // /out plus music/one.mp3.
    for (const auto& [typed, result] : {std::pair{"", "/music/music/one.mp3"}, std::pair{"/out", "/out/music/one.mp3"}}) {
        QString shown;
        // The init capture gives the lambda a plain variable, because not every compiler lets a
        // lambda capture a structured binding directly.
        WithDialog(*window, [&, typed = typed](TProperties& dialog) {
            auto* folder = Named<QLineEdit>(dialog, "DestinationDirectory");
            shown = folder->text();
            if (*typed)
                folder->setText(QLatin1String(typed));
            Named<QPushButton>(dialog, "Button1")->click();
        });
        EXPECT_EQ(window->Jobs().JobAt(0)->text(ResultPathColumn), QLatin1String(result)) << typed;
        if (!*typed) {
            // The dialog shows the destination alone. With /music/music/ here, OK would add the
            // name's folder once more.
            EXPECT_EQ(shown, QStringLiteral("/music/"));
        }
    }
}
