// The settings store: typed reads; opening never creates it, the first store does.
#include "Settings.h"

#include "Exception.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

// Each test gets its own temporary folder, and the configuration path is pointed into it, so the
// settings of the user running the tests are neither read nor changed. Tests that need a file call
// Write first; the others start with none.
class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The settings file's path follows this variable, so it has to be set before the first
        // call into Settings.
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        path = dir.filePath(QStringLiteral("Tarnvale/MP3 Encoder.conf"));
    }
    void Write(const QByteArray& text)
    {
        QDir().mkpath(dir.filePath(QStringLiteral("Tarnvale")));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        // The flush has to come before the time is set: bytes still in the buffer would be written
        // on closing and give the file a new modification time.
        ASSERT_TRUE(file.flush());
        // QSettings keeps a parsed file until its size or time changes; two
        // writes of one size within the clock's tick would read as one.
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(++writes),
                                     QFileDevice::FileModificationTime));
    }
    QTemporaryDir dir;
    QString path;
    // Counts the writes of one test and is used as seconds, so the first file is dated one second
    // ahead and the second two, however fast they follow each other.
    int writes = 0;
};

TEST_F(SettingsStore, LivesUnderTheConfigFolder)
{
    EXPECT_EQ(Settings::FilePath(), path);
}

TEST_F(SettingsStore, MissingFileIsNeverCreated)
{
    EXPECT_FALSE(Settings::Open(Settings::Access::ReadWrite));
    EXPECT_FALSE(Settings::Open(Settings::Access::Read));
    EXPECT_EQ(Settings::InstallDirectory(), QString());
    EXPECT_FALSE(QFile::exists(path));
    // Opening for writing must not even leave the empty folder behind.
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("Tarnvale"))).exists());
}

TEST_F(SettingsStore, TypedReadsAndTheirWrongKinds)
{
    // The install directory is stored with a trailing slash and expected without it, so code that
    // appends "/name" to it gets a single slash.
    Write("[General]\nDefault=/opt/zota/\nBitrate=11\nSMode=abc\nEnableVBR=1\nOff=0\n"
          "Dir=/a, b\nName=plain text\n");
    const auto settings = Settings::Open(Settings::Access::Read);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->ReadInteger(QStringLiteral("Bitrate")), 11);
    EXPECT_THROW(settings->ReadInteger(QStringLiteral("SMode")), EConvertError);
    EXPECT_THROW(settings->ReadBool(QStringLiteral("Name")), EConvertError);
    EXPECT_TRUE(settings->ReadBool(QStringLiteral("EnableVBR")));
    EXPECT_FALSE(settings->ReadBool(QStringLiteral("Off")));
    // In an INI file an unquoted comma separates list items and the space after it is dropped. The
    // read joins the items with a plain comma, so "/a, b" comes back as "/a,b".
    EXPECT_EQ(settings->ReadString(QStringLiteral("Dir")), QStringLiteral("/a,b"));
    EXPECT_EQ(settings->ReadString(QStringLiteral("Name")), QStringLiteral("plain text"));
    EXPECT_FALSE(settings->Has(QStringLiteral("Missing")));
    EXPECT_EQ(Settings::InstallDirectory(), QStringLiteral("/opt/zota"));
}

TEST_F(SettingsStore, WritesOnlyWhenOpenedForWriting)
{
    Write("[General]\nDefault=/opt/zota\n");
    {
        auto reader = Settings::Open(Settings::Access::Read);
        ASSERT_TRUE(reader);
        // A write through a store opened for reading is dropped without an exception; the check
        // for MWidth below shows that it left no trace.
        reader->WriteInteger(QStringLiteral("MWidth"), 1);
    }
    {
        auto writer = Settings::Open(Settings::Access::ReadWrite);
        ASSERT_TRUE(writer);
        writer->WriteInteger(QStringLiteral("MHeight"), 600);
        writer->WriteBool(QStringLiteral("EnableVBR"), true);
        // Text stored by the class itself comes back with its comma and space intact, unlike the
        // same kind of text typed into the file without quotes.
        writer->WriteString(QStringLiteral("Dir"), QStringLiteral("/x, y"));
    }
    const auto settings = Settings::Open(Settings::Access::Read);
    EXPECT_FALSE(settings->Has(QStringLiteral("MWidth")));
    EXPECT_EQ(settings->ReadInteger(QStringLiteral("MHeight")), 600);
    EXPECT_EQ(settings->ReadInteger(QStringLiteral("EnableVBR")), 1) << "Booleans are stored as numbers";
    EXPECT_EQ(settings->ReadString(QStringLiteral("Dir")), QStringLiteral("/x, y"));
}

TEST_F(SettingsStore, ReadOnlyFileIsNotOpenedForWriting)
{
    Write("[General]\nDefault=/opt/zota\n");
    QFile::setPermissions(path, QFile::ReadOwner);
    // A privileged user can write the file despite its mode, so the case can't be set up and the
    // test is skipped rather than failed.
    if (Settings::Open(Settings::Access::ReadWrite))
        GTEST_SKIP() << "running with permissions that ignore file modes";
    EXPECT_TRUE(Settings::Open(Settings::Access::Read));
}

// One value of the wrong kind lost every encoder value after it.
TEST_F(SettingsStore, EncoderValuesAreReadOneByOneAndTheWrongKindIsNamed)
{
    Write("[General]\nBitrate=3\nSMode=x\nQuality=2\nEnableVBR=on\nVBRQuality=5\n");
    const auto settings = Settings::Open(Settings::Access::Read);
    StoredEncoderSettings stored;
    // The second argument says whether VBR is on when the file gives no usable answer. Here "on"
    // is not a valid value, so true decides and VBRQuality is still read. The result lists the
    // faulty keys in the order they are read.
    EXPECT_EQ(settings->ReadEncoderSettings(stored, true), (QStringList{QStringLiteral("SMode"), QStringLiteral("EnableVBR")}));
    EXPECT_EQ(stored.bitrate, 3);
    EXPECT_FALSE(stored.mode);
    EXPECT_EQ(stored.quality, 2);
    EXPECT_FALSE(stored.enableVBR);
    EXPECT_EQ(stored.vbrQuality, 5) << "VBR by default: its values are read";
}

TEST_F(SettingsStore, VbrValuesAreReadOnlyWhenVbrIsOn)
{
    Write("[General]\nEnableVBR=0\nVBRQuality=bad\nMinBitrate=3\n");
    StoredEncoderSettings off;
    // The stored 0 turns VBR off, so the VBR values are passed over: the bad quality raises
    // nothing, and the minimum stays unset although 3 is a valid value.
    EXPECT_NO_THROW(Settings::Open(Settings::Access::Read)->ReadEncoderSettings(off, false));
    EXPECT_FALSE(off.minBitrate);

    // With no EnableVBR key the argument true turns VBR on, and both values are read.
    Write("[General]\nVBRQuality=4\nMinBitrate=3\n");
    StoredEncoderSettings byDefault;
    Settings::Open(Settings::Access::Read)->ReadEncoderSettings(byDefault, true);
    EXPECT_EQ(byDefault.vbrQuality, 4);
    EXPECT_EQ(byDefault.minBitrate, 3);
}

TEST_F(SettingsStore, SplitEncodingIsOnUnlessStoredAsZero)
{
    // This must run before the first Write, while there is still no file.
    EXPECT_TRUE(Settings::SplitEncodeOn()) << "no settings file";
    const struct {
        const char* text;
        bool on;
    } cases[] = {
        {"[General]\nBitrate=11\n", true},
        {"[General]\nSplitEncode=0\n", false},
        {"[General]\nSplitEncode=1\n", true},
        {"[General]\nSplitEncode=abc\n", true},
    };
    for (const auto& c : cases) {
        // The texts for SplitEncode=0 and SplitEncode=1 have the same length, so only the file
        // time that Write moves on makes QSettings read the second one afresh.
        Write(c.text);
        EXPECT_EQ(Settings::SplitEncodeOn(), c.on) << c.text;
    }
}

// A package installs no settings file, and the program never made one: every
// choice was forgotten. The first store makes it as an installation does.
TEST_F(SettingsStore, FirstStoreCreatesTheFileWithTheDefaultDataDirectory)
{
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    // Neither level of new/config exists yet, so the first store has to make the folders as well
    // as the file.
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("new/config")).toUtf8());
    // Asked for after the variable has changed; the fixture's path still names the old place.
    const QString created = Settings::FilePath();
    {
        auto settings = Settings::OpenToStore();
        ASSERT_TRUE(settings);
        settings->Write(Stored::Outcomes, true);
    }
    ASSERT_TRUE(QFile::exists(created));
    // The mask keeps just the read bits for group and others, and both must be clear. The outer
    // folder is the one checked, since it was created along the way.
    EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("new"))).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions()) << "a folder made for the user is the user's alone";
    const QString data = dir.filePath(QStringLiteral("data/zota"));
    EXPECT_EQ(Settings::InstallDirectory(), data);
    EXPECT_EQ(Settings::DataDirectory(), data);
    EXPECT_TRUE(Settings::Open(Settings::Access::Read)->Read(Stored::Outcomes));
    EXPECT_FALSE(QFileInfo::exists(data)) << "the data folder is made when first needed";

    // The next store keeps what is there.
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("elsewhere")).toUtf8());
    // The data variable now points elsewhere, so a store that wrote the default directory again
    // would change the install directory checked next. The temporary store ends with the
    // statement, which completes the write before that check.
    Settings::OpenToStore()->Write(Stored::Parallel, 2);
    EXPECT_EQ(Settings::InstallDirectory(), data);
    EXPECT_TRUE(Settings::Open(Settings::Access::Read)->Read(Stored::Outcomes));
}

TEST_F(SettingsStore, AnInstalledFileIsKeptAsItIs)
{
    Write("[General]\nDefault=/opt/zota\n");
    Settings::OpenToStore()->Write(Stored::Parallel, 3);
    EXPECT_EQ(Settings::InstallDirectory(), QStringLiteral("/opt/zota"));
    EXPECT_EQ(Settings::DataDirectory(), QStringLiteral("/opt/zota"));
}

// One thing that can stand where the settings file belongs. The function runs after the enclosing
// folder has been made and may remove that folder again.
struct HostileStore {
    const char* name;
    // Puts something in the settings file's place (path) inside root.
    std::function<void(const QString& root, const QString& path)> make;
};

class HostileStoreTable : public SettingsStore, public ::testing::WithParamInterface<HostileStore> {};

// Whatever stands in the file's place is left alone and nothing is stored:
// no file through a link, none in place of a folder.
TEST_P(HostileStoreTable, NothingIsCreatedAndNothingReplaced)
{
    QDir().mkpath(dir.filePath(QStringLiteral("Tarnvale")));
    GetParam().make(dir.path(), path);
    // The System flag makes the listing include links that lead nowhere, so a removed or replaced
    // link shows up as a difference. Only the top level is listed, so the settings path itself
    // needs the separate check at the end.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
    EXPECT_FALSE(Settings::OpenToStore());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System), before);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("target"))));
    EXPECT_FALSE(QFileInfo(path).isFile());
}

INSTANTIATE_TEST_SUITE_P(Places, HostileStoreTable, ::testing::Values(
    HostileStore{"AFolder", [](const QString&, const QString& path) { QDir().mkpath(path); }},
    HostileStore{"ALinkToNowhere",
                 [](const QString& root, const QString& path) {
                     // The first argument is what the link points to, and it is not created. A
                     // file appearing there would mean that the store had written through the
                     // link.
                     QFile::link(root + QStringLiteral("/target"), path);
                 }},
    HostileStore{"AFileInPlaceOfItsFolder",
                 [](const QString& root, const QString&) {
                     // rmdir removes only an empty folder, which this one still is. Its name is
                     // then free for the plain file that blocks the path.
                     QDir(root).rmdir(QStringLiteral("Tarnvale"));
                     QFile file(root + QStringLiteral("/Tarnvale"));
                     file.open(QIODevice::WriteOnly);
                 }}),
    [](const auto& info) { return std::string(info.param.name); });
