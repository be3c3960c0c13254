// The settings file's own reader and writer: the files Qt's INI format wrote
// before read the same, ours stay readable by it, and no value reaches Qt's
// binary decoders.
#include "IniText.h"
#include "Settings.h"

#include "Exception.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Texts that need quoting, escapes or care with UTF-8.
const QStringList AwkwardTexts = {
    QStringLiteral("/music/plain"),
    QStringLiteral("/music, with a comma"),
    QStringLiteral(" leading blank"),
    QStringLiteral("trailing blank "),
    QStringLiteral("quote \" inside"),
    QStringLiteral("back\\slash and end\\"),
    QStringLiteral("@at the start"),
    QStringLiteral("@@two"),
    QStringLiteral("tab\there"),
    QStringLiteral("line\nbreak\r"),
    QString(QChar(1)) + QStringLiteral("2 control then hex digit"),
    QStringLiteral("semi;colon"),
    QStringLiteral("equals=sign"),
    QStringLiteral("#hash"),
    QStringLiteral(";starts a comment"),
    QStringLiteral("pct%20"),
    QStringLiteral("Bj\u00f6rk \u30e1\u30ed\u30c7\u30a3 \U0001F3B5"),
    QString(),
};

// Gives each test a settings path inside its own temporary folder, so Settings and a plain
// QSettings on that path work on the same file.
class IniFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Has to come before FilePath() is asked, or the path would point at the real
        // configuration folder. The variable stays set after the test.
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        path = Settings::FilePath();
        // QFile creates a missing file but not a missing folder, so Write() depends on this one.
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Tarnvale"))));
    }
    // A failed ASSERT in a helper leaves only the helper; the test that called it goes on.
    void Write(const QByteArray& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        ASSERT_TRUE(file.flush());
        file.close();
        // Comes after close(), since a later write to the file would replace the time set here.
        Touch();
    }
    // QSettings keeps a parsed file while its size and time stay: a new time
    // makes Qt's next reader parse what we wrote.
    void Touch()
    {
        QFile file(path);
        // ReadWrite keeps the contents; WriteOnly alone would cut the file to nothing.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The growing offset keeps the stamps apart even when two calls fall in the same second:
        // the first is 1 s ahead of the clock, the second 2 s.
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(++writes),
                                     QFileDevice::FileModificationTime));
    }
    // A file that can't be opened gives the same empty result as an empty file.
    QByteArray Contents() const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QString Key(qsizetype i) { return QStringLiteral("Text%1").arg(i); }

    QTemporaryDir dir;
    QString path;
    int writes = 0;
};

} // namespace

TEST_F(IniFile, TextsWrittenByQtsOwnFormatReadTheSame)
{
    {
        // QSettings writes its pending values at the latest when it is destroyed, so this scope
        // has to end before the file is read back.
        QSettings qt(path, QSettings::IniFormat);
        for (qsizetype i = 0; i < AwkwardTexts.size(); ++i)
            qt.setValue(Key(i), AwkwardTexts[i]);
        qt.setValue(QStringLiteral("Bitrate"), 9);
    }
    Touch();
    const auto settings = Settings::Open(Settings::Access::Read);
    ASSERT_TRUE(settings);
    for (qsizetype i = 0; i < AwkwardTexts.size(); ++i)
        EXPECT_EQ(settings->ReadString(Key(i)), AwkwardTexts[i]) << Contents().toStdString();
    EXPECT_EQ(settings->ReadInteger(QStringLiteral("Bitrate")), 9);
}

TEST_F(IniFile, OurTextsReadTheSameInQtsOwnFormat)
{
    // Default is not touched by the writes below; reading it at the end shows that rewriting the
    // file keeps keys it was not asked to change.
    Write("[General]\nDefault=/opt/zota\n");
    {
        auto settings = Settings::Open(Settings::Access::ReadWrite);
        ASSERT_TRUE(settings);
        for (qsizetype i = 0; i < AwkwardTexts.size(); ++i)
            settings->WriteString(Key(i), AwkwardTexts[i]);
        settings->WriteInteger(QStringLiteral("Bitrate"), -3);
    }
    Touch();
    QSettings qt(path, QSettings::IniFormat);
    for (qsizetype i = 0; i < AwkwardTexts.size(); ++i) {
        EXPECT_EQ(qt.value(Key(i)).toString(), AwkwardTexts[i]) << Contents().toStdString();
        // The same round trip without a file: spelling a text and reading the spelling must give
        // the text back, including the empty one.
        EXPECT_EQ(IniValueText(SpellIniValue(AwkwardTexts[i])), AwkwardTexts[i]);
    }
    EXPECT_EQ(qt.value(QStringLiteral("Bitrate")).toInt(), -3);
    EXPECT_EQ(qt.value(QStringLiteral("Default")).toString(), QStringLiteral("/opt/zota"));
}

// Hand-written lines: ours must read what Qt's reader reads.
TEST_F(IniFile, HandWrittenLinesReadAsQtReadsThem)
{
    // Each line tries one rule: a byte order mark with a CR LF ending, a semicolon bare and in
    // quotes, hex and octal escapes (\x41\102 is AB), a repeated key, a backslash that joins two
    // lines, and [General] opened a second time. No expected values are written here; Qt's answers
    // are the expectation.
    const QByteArray text = "\xEF\xBB\xBF[General]\r\n"
                            "Comment=x;b\n"
                            "Quoted=\"q;r\" ; note\n"
                            "List= a , b ,c \n"
                            "Escapes=\\x41\\102\\t|\\n\n"
                            "Dropped=a\\,b\\;c\n"
                            "Twice=1\nTwice=2\n"
                            "Joined=p\\\nq=1\n"
                            "Blanks=  \"  s  \"  \n"
                            "Empty=\n"
                            "At=@@x\n"
                            ";Hidden=1\n"
                            "#Hash=1\n"
                            "Spaced Key=1\n"
                            "[Other]\nInner=1\n"
                            "[General]\nLater=1\n";
    Write(text);
    QMap<QString, QString> theirs;
    {
        QSettings qt(path, QSettings::IniFormat);
        for (const QString& key : qt.allKeys()) {
            const QVariant value = qt.value(key);
            // Qt turns a value with unquoted commas into a list, and toString() on a list of
            // several entries is empty. Joining with commas gives one text to compare with
            // ReadString().
            theirs[key] = value.typeId() == QMetaType::QStringList ? value.toStringList().join(QLatin1Char(','))
                                                                   : value.toString();
        }
    }
    // Guards against a loop that passes because Qt read little. The text has 14 different keys
    // outside the ; line: Twice counts once, and #Hash counts because # starts no comment in this
    // format.
    ASSERT_GE(theirs.size(), 14);
    Touch();
    const auto settings = Settings::Open(Settings::Access::Read);
    ASSERT_TRUE(settings);
    for (auto it = theirs.cbegin(); it != theirs.cend(); ++it) {
        // Has() tells a key that was lost from one that is present but empty, such as Empty;
        // ReadString() is compared only after that.
        ASSERT_TRUE(settings->Has(it.key())) << it.key().toStdString();
        EXPECT_EQ(settings->ReadString(it.key()), it.value()) << it.key().toStdString();
    }
    EXPECT_FALSE(settings->Has(QStringLiteral("Hidden")));
}

// A crafted "@Variant(" made Qt reserve gigabytes at start; such values are
// now damaged values, each alone, and are kept as they are.
TEST_F(IniFile, TypedValuesAreDamagedValuesKeptAsTheyAre)
{
    // The doubled backslashes are C++ spelling; the file holds single ones. The same bytes are
    // searched for again after the rewrite.
    const QByteArray variant = "@Variant(\\0\\0\\0\\t\\0\\x7f\\xff\\xff\\xff)";
    const QByteArray text = "[General]\nBitrate=" + variant + "\nSMode=2\nMWidth=@Size(100 200)\n"
                            "DPWidth=@DateTime(\\0\\0\\0\\x10\\0\\x7f\\xff\\xff\\xff)\nDir=@String(/a)\n";
    Write(text);
    {
        auto settings = Settings::Open(Settings::Access::ReadWrite);
        ASSERT_TRUE(settings);
        // Each damaged value throws when it is read, not when the file is opened, so Mode and
        // Folder between and after them stay readable.
        EXPECT_THROW(settings->Read(Stored::Bitrate), EConvertError);
        EXPECT_THROW(settings->Read(Stored::MainWidth), EConvertError);
        EXPECT_THROW(settings->Read(Stored::PanelWidth), EConvertError);
        EXPECT_EQ(settings->Read(Stored::Mode), 2);
        // @String( ) is the one typed form in this text that still gives a value: the text between
        // its brackets.
        EXPECT_EQ(settings->Read(Stored::Folder), QStringLiteral("/a"));
        // Changing an unrelated key makes the file get written again, which is when a damaged
        // value could be lost or respelled.
        settings->Write(Stored::MainHeight, 600);
    }
    const QByteArray after = Contents();
    // The line breaks on both sides make this match a whole line, so nothing may be added before
    // the key or after the value.
    EXPECT_TRUE(after.contains("\nBitrate=" + variant + "\n")) << after.toStdString();
    EXPECT_TRUE(after.contains("\nMWidth=@Size(100 200)\n")) << after.toStdString();
    EXPECT_TRUE(after.contains("\nMHeight=600\n")) << after.toStdString();
}

TEST(IniText, SectionsKeepTheirKeysAndGeneralComesFirst)
{
    // Keys of [General] carry no section prefix, others do, as in Zeta/A. Values stay as spelled
    // in the file: B keeps its quotes, and unquoting is left to IniValueText().
    const IniEntries entries = ParseIniText("[Zeta]\nA=1\n[General]\nB=\"2\"\n[Alpha]\nC=3\n");
    EXPECT_EQ(entries.value(QStringLiteral("Zeta/A")), QByteArray("1"));
    EXPECT_EQ(entries.value(QStringLiteral("B")), QByteArray("\"2\""));
    // [General] leads though Alpha sorts before it; the other sections follow by name, with a
    // blank line between sections.
    EXPECT_EQ(FormatIniText(entries), QByteArray("[General]\nB=\"2\"\n\n[Alpha]\nC=3\n\n[Zeta]\nA=1\n"));
    EXPECT_EQ(ParseIniText(FormatIniText(entries)), entries);
}
