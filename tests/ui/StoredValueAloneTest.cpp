// One bad value in the settings file: every other value is still read as
// stored, and the window's end leaves the file as it found it.
#include "UiFixture.h"

#include "ChoiceMenu.h"
#include "JobItem.h"
#include "run/FilesAtOnceMenu.h"

#include <QAction>
#include <QFrame>
#include <QMenu>
#include <QSettings>

#include <ostream>

namespace {

// A file of good values, none of them a default, as a user's file would be.
QMap<QString, QString> GoodStore(const QString& folder)
{
    // Each pair goes into the file as raw text, and most numbers are positions, not the final
    // setting: SMode 2 must reach the window as nMode 3. A key added here is compared in the
    // window only if WindowValues and the test's good map carry it too. WorkDir has no such entry
    // and is checked only in the file.
    return {{QStringLiteral("Bitrate"), QStringLiteral("5")},
            {QStringLiteral("SMode"), QStringLiteral("2")},
            {QStringLiteral("Quality"), QStringLiteral("1")},
            {QStringLiteral("EnableVBR"), QStringLiteral("1")},
            {QStringLiteral("VBRQuality"), QStringLiteral("4")},
            {QStringLiteral("MinBitrate"), QStringLiteral("3")},
            {QStringLiteral("MaxBitrate"), QStringLiteral("13")},
            {QStringLiteral("Column0"), QStringLiteral("100")},
            {QStringLiteral("Column1"), QStringLiteral("101")},
            {QStringLiteral("Column2"), QStringLiteral("102")},
            {QStringLiteral("Column3"), QStringLiteral("103")},
            {QStringLiteral("Column4"), QStringLiteral("104")},
            {QStringLiteral("Column5"), QStringLiteral("105")},
            {QStringLiteral("MWidth"), QStringLiteral("900")},
            {QStringLiteral("MHeight"), QStringLiteral("620")},
            {QStringLiteral("Dir"), folder},
            {QStringLiteral("DPWidth"), QStringLiteral("180")},
            {QStringLiteral("WorkDir"), folder},
            {QStringLiteral("Parallel"), QString::number(std::min(2, FilesAtOnceMenu::Most()))},
            {QStringLiteral("Outcomes"), QStringLiteral("1")},
            {QStringLiteral("AllFormats"), QStringLiteral("1")},
            {QStringLiteral("ReplayGain"), QStringLiteral("2")},
            {QStringLiteral("Existing"), QStringLiteral("2")},
            {QStringLiteral("Notify"), QStringLiteral("0")},
            {QStringLiteral("NameTemplate"), QStringLiteral("{artist}/{title}")},
            {QStringLiteral("Verify"), QStringLiteral("1")},
            {QStringLiteral("FitColumns"), QStringLiteral("1")}};
}

// Gives null for an unknown name, where Named throws. The callers use the result at once, so pass
// only names of actions the window has.
QAction* Option(const TZOTAMain& window, const char* name)
{
    return window.findChild<QAction*>(QLatin1String(name));
}

// What the window took of each good value, by name.
QMap<QString, QVariant> WindowValues(TZOTAMain& window)
{
    const TEncoderConfig& config = window.DefaultConfig();
    // The keys are the link between three places: they must be spelled as in the test's good map
    // and in the affects lists of Cases, or a value is compared with nothing or excused wrongly.
    QMap<QString, QVariant> values{
        {QStringLiteral("dwBitrate"), config.dwBitrate},
        {QStringLiteral("dwMaxBitrate"), config.dwMaxBitrate},
        {QStringLiteral("nMode"), config.nMode},
        {QStringLiteral("nPreset"), config.nPreset},
        {QStringLiteral("bEnableVBR"), config.bEnableVBR},
        {QStringLiteral("nVBRQuality"), config.nVBRQuality},
        {QStringLiteral("MWidth"), window.width()},
        {QStringLiteral("MHeight"), window.height()},
        {QStringLiteral("Dir"), window.Panel().SelectedFolder()},
        {QStringLiteral("DPWidth"), Named<QFrame>(window, "DirPanel")->width()},
        {QStringLiteral("Outcomes"), Option(window, "RowOutcomes")->isChecked()},
        {QStringLiteral("AllFormats"), Option(window, "AllAudioFormats")->isChecked()},
        {QStringLiteral("ReplayGain"), window.findChild<ChoiceMenu*>(QStringLiteral("ReplayGain"))->Value()},
        {QStringLiteral("Existing"), window.findChild<ChoiceMenu*>(QStringLiteral("Existing"))->Value()},
        {QStringLiteral("Notify"), Option(window, "Notify")->isChecked()},
        {QStringLiteral("NameTemplate"), Option(window, "NamesFromTags")->isChecked()},
        {QStringLiteral("Verify"), Option(window, "VerifyMp3")->isChecked()},
        {QStringLiteral("FitColumns"), Option(window, "FitColumns")->isChecked()},
    };
    // The number of files at once is held as data on the menu's checked action. With none checked
    // no Parallel entry is made, and the comparison then fails on an invalid QVariant.
    for (const QAction* files : window.findChild<QMenu*>(QStringLiteral("FilesAtOnce"))->actions()) {
        if (files->isChecked())
            values.insert(QStringLiteral("Parallel"), files->data());
    }
    // Builds the same keys as the settings file, Column0 and up, so a bad column width can excuse
    // exactly its own entry.
    for (int column = 0; column < JobColumnCount; ++column)
        values.insert(QStringLiteral("Column%1").arg(column), window.Jobs().UserWidth(column));
    return values;
}

// Reads the file through a QSettings of its own, apart from the window. Both snapshots are parsed
// the same way, so a list or a rectangle is compared as such and not as raw text.
QMap<QString, QVariant> StoredValues(const QString& path)
{
    QSettings store(path, QSettings::IniFormat);
    QMap<QString, QVariant> values;
    for (const QString& key : store.allKeys())
        values.insert(key, store.value(key));
    return values;
}

// One run of the test: the settings key to spoil, the text to put there, and the window values
// that may then differ from the good ones.
struct BadValueCase {
    const char* name;
    // Written verbatim after the equals sign, so the INI syntax of QSettings applies: 1,2 is read
    // back as a list and @Rect(1 2 3 4) as a rectangle.
    const char* value;
    // The window's values the bad one stands for, which then keep their defaults.
    QStringList affects;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadValueCase. A failure then shows Bitrate=abc and not the bytes of the struct.
void PrintTo(const BadValueCase& c, std::ostream* os)
{
    *os << c.name << "=" << c.value;
}

// Joins the fresh settings folder of UiTest with one BadValueCase per run, so no case sees a file
// that another one left.
class StoredValueAlone : public UiTest, public ::testing::WithParamInterface<BadValueCase> {};

// A bad Bitrate or Parallel stopped the start's reading: the later values
// were lost, and the window's end wrote defaults over the options.
TEST_P(StoredValueAlone, OthersAreReadAsStoredAndTheFileKeepsEveryValue)
{
    const BadValueCase& c = GetParam();
    // Serves as both Dir and WorkDir. It has to be a folder that exists, since the cases below
    // count a missing one as a bad Dir.
    const QString folder = DataDir();
    // The good file as the window takes it.
    QMap<QString, QVariant> good{
        {QStringLiteral("dwBitrate"), 32u},   // MinBitrate 3 over Bitrate 5, as VBR is on
        {QStringLiteral("dwMaxBitrate"), 192u},
        {QStringLiteral("nMode"), 3},
        {QStringLiteral("nPreset"), 2},
        {QStringLiteral("bEnableVBR"), ConfigTrue},
        {QStringLiteral("nVBRQuality"), 4},
        {QStringLiteral("MWidth"), 900},
        {QStringLiteral("MHeight"), 620},
        {QStringLiteral("Dir"), folder},
        {QStringLiteral("DPWidth"), 180},
        {QStringLiteral("Outcomes"), true},
        {QStringLiteral("AllFormats"), true},
        {QStringLiteral("ReplayGain"), 2},
        {QStringLiteral("Existing"), 2},
        {QStringLiteral("Notify"), false},
        {QStringLiteral("NameTemplate"), true},
        {QStringLiteral("Verify"), true},
        {QStringLiteral("FitColumns"), true},
        {QStringLiteral("Parallel"), std::min(2, FilesAtOnceMenu::Most())},
    };
    // Follows the widths in GoodStore, 100 for Column0 up to 105 for Column5. A further column in
    // the job list needs a stored width there as well.
    for (int column = 0; column < JobColumnCount; ++column)
        good.insert(QStringLiteral("Column%1").arg(column), 100 + column);

    // The insert replaces the good entry under the same key, so the file still holds every key and
    // exactly one of them is spoiled.
    QMap<QString, QString> store = GoodStore(folder);
    store.insert(QLatin1String(c.name), QLatin1String(c.value));
    WriteStore(store);
    // Taken after the write and before the window opens, so it also holds the Default line that
    // WriteStore adds, and the bad value just as QSettings reads it.
    const QMap<QString, QVariant> before = StoredValues(StorePath());
    {
        // The block ends the window's life before the file is read again. Without it the second
        // snapshot would be taken before the window's closing writes.
        auto window = OpenWindow();
        const QMap<QString, QVariant> now = WindowValues(*window);
        // Walks the expected values, not the found ones, so an entry missing from the window's map
        // also fails. With SMode=abc only nMode is passed over; dwBitrate must still be 32.
        for (auto it = good.begin(); it != good.end(); ++it) {
            if (!c.affects.contains(it.key())) {
                EXPECT_EQ(now.value(it.key()), it.value())
                    << it.key().toStdString() << " is " << now.value(it.key()).toString().toStdString();
            }
        }
    }
    const QMap<QString, QVariant> after = StoredValues(StorePath());
    // Both key lists are needed: the first finds a key the window removed, the second one it
    // added. A key in both is compared twice, which only repeats a failure message.
    for (const QString& key : before.keys() + after.keys()) {
        EXPECT_EQ(after.value(key), before.value(key))
            << key.toStdString() << ": " << before.value(key).toString().toStdString() << " became "
            << after.value(key).toString().toStdString();
    }
}

// Each kind of stored value with what can go wrong with it.
std::vector<BadValueCase> Cases()
{
    std::vector<BadValueCase> cases;
    // Makes one case per value, each with its own copy of affects, so one failing value does not
    // hide the next.
    const auto add = [&cases](const char* name, std::initializer_list<const char*> values, QStringList affects) {
        for (const char* value : values)
            cases.push_back({name, value, affects});
    };
    // Text, empty, negative, past int, out of the table, a list, another type.
    const auto positions = [&add](const char* name, const char* outOfTable, QStringList affects) {
        // For settings that pick from a table. The caller gives the number past the table's end,
        // as its size differs: 17 for Bitrate but 4 for Quality.
        add(name, {"abc", "", "-1", "99999999999", outOfTable, "1,2", "@Rect(1 2 3 4)"}, affects);
    };
    positions("Bitrate", "17", {});  // VBR's minimum rules the rate here
    positions("SMode", "3", {QStringLiteral("nMode")});
    positions("Quality", "4", {QStringLiteral("nPreset")});
    positions("VBRQuality", "10", {QStringLiteral("nVBRQuality")});
    // Affects dwBitrate because the good file has VBR on, and there the minimum sets that field,
    // not the stored Bitrate.
    positions("MinBitrate", "17", {QStringLiteral("dwBitrate")});
    positions("MaxBitrate", "40", {QStringLiteral("dwMaxBitrate")});
    // Without VBR the VBR values are not read: the stored rate rules.
    add("EnableVBR", {"abc", "", "99999999999", "1,2", "@Rect(1 2 3 4)"},
        {QStringLiteral("bEnableVBR"), QStringLiteral("dwBitrate"), QStringLiteral("dwMaxBitrate"),
         QStringLiteral("nVBRQuality")});
    // For widths and heights. 99999999999 does not fit an int, but 2147483647 does, so it gets
    // past the conversion and only a check of the range can turn it down. The same holds for 0.
    const auto size = [&add](const char* name, QStringList affects) {
        add(name, {"abc", "", "-1", "0", "99999999999", "2147483647", "1,2", "@Rect(1 2 3 4)"}, affects);
    };
    size("Column0", {QStringLiteral("Column0")});
    size("Column5", {QStringLiteral("Column5")});
    // Column0 and Column5 run the full list above; the columns between them get just one text and
    // one negative value.
    for (const char* column : {"Column1", "Column2", "Column3", "Column4"})
        add(column, {"abc", "-1"}, {QLatin1String(column)});
    // The panel never outgrows the window.
    size("MWidth", {QStringLiteral("MWidth"), QStringLiteral("DPWidth")});
    size("MHeight", {QStringLiteral("MHeight")});
    size("DPWidth", {QStringLiteral("DPWidth")});
    // The literal's double backslash puts a single one into the file, and QSettings takes that as
    // the start of an escape when it reads the line.
    add("Dir", {"relative/folder", "/no/such/folder", "C:\\Music", "@Rect(1 2 3 4)"}, {QStringLiteral("Dir")});
    // 0 and 100000 are proper numbers, so here the allowed range is tried as well as the
    // conversion.
    add("Parallel", {"abc", "", "-1", "0", "99999999999", "100000", "1,2", "@Rect(1 2 3 4)"},
        {QStringLiteral("Parallel")});
    for (const char* option : {"ReplayGain", "Existing"})
        add(option, {"abc", "", "-1", "3", "99999999999", "1,2", "@Rect(1 2 3 4)"}, {QLatin1String(option)});
    // In order: an unknown field, an absolute path, a brace left open, an empty folder name, and a
    // value of another type.
    add("NameTemplate", {"{nosuch}", "/absolute/{title}", "{title", "a//b", "@Rect(1 2 3 4)"},
        {QStringLiteral("NameTemplate")});
    for (const char* option : {"Outcomes", "AllFormats", "Verify", "FitColumns", "Notify"})
        add(option, {"abc", "", "99999999999", "1,2", "@Rect(1 2 3 4)"}, {QLatin1String(option)});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Store, StoredValueAlone, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<BadValueCase>& info) {
                             // Test names allow only letters, digits and underscores, so the bad
                             // value itself cannot be part of them. The index keeps the cases of
                             // one key apart: Bitrate_0 to Bitrate_6, then SMode_7.
                             return std::string(info.param.name) + "_" + std::to_string(info.index);
                         });

// The user's own choice still replaces a bad value at the end.
TEST_F(UiTest, ABadValueTheUserChangesIsWrittenAtTheEnd)
{
    // All three values are bad, but only the first two are changed below. Parallel is the control
    // that shows an untouched bad value staying.
    WriteStore({{QStringLiteral("MWidth"), QStringLiteral("abc")},
                {QStringLiteral("FitColumns"), QStringLiteral("abc")},
                {QStringLiteral("Parallel"), QStringLiteral("abc")}});
    {
        auto window = OpenWindow();
        window->resize(880, window->height());
        // A trigger flips the option. The bad text leaves it off at the start, so one trigger
        // turns it on and 1 is expected in the file.
        Option(*window, "FitColumns")->trigger();
    }
    // Read only after the block has destroyed the window, as its changes reach the file at its
    // end.
    EXPECT_EQ(StoredValue(QStringLiteral("MWidth")), QStringLiteral("880"));
    EXPECT_EQ(StoredValue(QStringLiteral("FitColumns")), QStringLiteral("1"));
    EXPECT_EQ(StoredValue(QStringLiteral("Parallel")), QStringLiteral("abc")) << "not changed, not written";
}

} // namespace
