// The format set comes from libsndfile itself, every major format it lists
// with its extension, then the formats FFmpeg reads and WMA; the scan patterns
// find each, and the desktop entry and AppStream file announce the MIME types
// of exactly this set.
#include "encoder/source/AudioFormats.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QFile>
#include <QMimeDatabase>
#include <QRegularExpression>

#include <algorithm>
#include <fnmatch.h>
#include <set>

namespace {

bool Has(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(AudioFormats, EveryMajorFormatOfLibsndfileIsListed)
{
    int count = 0;
    ASSERT_EQ(sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count), 0);
    const std::vector<std::string> extensions = AudioExtensions();
    const std::vector<AudioFormat> formats = SndFileFormats();
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        ASSERT_EQ(sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info), 0);
        SCOPED_TRACE(info.name);
        EXPECT_TRUE(Has(extensions, info.extension));
        EXPECT_TRUE(std::any_of(formats.begin(), formats.end(),
                                [&](const AudioFormat& f) { return f.name == info.name; }));
    }
    for (const char* expected : {"wav", "flac", "aiff", "ogg", "wma", "m4a", "m4b", "mp4", "wv", "ape",
                                 "tta", "mpc", "mka", "webm", "mkv", "ac3", "eac3", "dts", "aac", "mp2",
                                 "oga", "caf", "dsf", "dff"})
        EXPECT_TRUE(Has(extensions, expected)) << expected;
    EXPECT_FALSE(Has(extensions, "mp3")) << "an MP3 source would be its own output";
    EXPECT_TRUE(std::is_sorted(extensions.begin(), extensions.end()));
    EXPECT_EQ(std::adjacent_find(extensions.begin(), extensions.end()), extensions.end());
}

TEST(AudioFormats, PatternsMatchBothCases)
{
    const std::vector<std::string> patterns = AudioPatterns();
    const auto matches = [&](const char* name) {
        return std::any_of(patterns.begin(), patterns.end(),
                           [&](const std::string& p) { return fnmatch(p.c_str(), name, 0) == 0; });
    };
    for (const char* name : {"a.wav", "B.WAV", "c.flac", "d.FLAC", "e.ogg", "f.wma", "g.aiff", "h.m4a",
                             "I.WV", "j.mka"})
        EXPECT_TRUE(matches(name)) << name;
    for (const char* name : {"a.mp3", "notes.txt", "wav", "a.wav.part"})
        EXPECT_FALSE(matches(name)) << name;
}

TEST(AudioFormats, HasAudioExtensionInAnyCase)
{
    for (const char* path : {"a.wav", "/x/B.M4A", "dir.d/c.Wv", "./.hidden.flac", "a.b.ac3"})
        EXPECT_TRUE(HasAudioExtension(path)) << path;
    for (const char* path : {"a.mp3", "notes.txt", "wav", "/x.wav/readme", "a.wav.part", ""})
        EXPECT_FALSE(HasAudioExtension(path)) << path;
}

// The dialog lists each format once: FFmpeg's entries add what libsndfile
// lacks (Musepack shares ".mpc" with Akai's MPC samples).
TEST(AudioFormats, FfmpegFormatsAddOnlyWhatLibsndfileLacks)
{
    std::set<std::string> ffmpeg;
    for (const AudioFormat& format : SourceFormats())
        if (format.reader == FormatReader::Ffmpeg)
            ffmpeg.insert(format.extensions.begin(), format.extensions.end());
    for (const AudioFormat& format : SndFileFormats())
        for (const std::string& extension : format.extensions)
            EXPECT_FALSE(ffmpeg.count(extension) && extension != "mpc")
                << extension << " is libsndfile's already";
}

std::set<QString> Listed(const QString& path, const QRegularExpression& pattern)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    std::set<QString> types;
    const QString text = QString::fromUtf8(file.readAll());
    for (const QRegularExpressionMatch& match : pattern.globalMatch(text))
        for (const QString& type : match.captured(1).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            types.insert(type);
    return types;
}

// The desktop entry and the AppStream file are written by hand: they must offer
// ZOTA for the shared MIME type of every extension it reads, and for nothing else.
TEST(AudioFormats, DesktopFilesAnnounceTheMimeTypesOfTheFormatSet)
{
    const QString resources = QStringLiteral(ZOTA_TEST_SOURCE_DIR "/../../../ui/resources/");
    const std::set<QString> desktop =
        Listed(resources + QStringLiteral("zota.desktop"), QRegularExpression(QStringLiteral("^MimeType=(.*)$"),
                                                                             QRegularExpression::MultilineOption));
    const std::set<QString> metainfo = Listed(resources + QStringLiteral("zota.metainfo.xml.in"),
                                              QRegularExpression(QStringLiteral("<mediatype>([^<]*)</mediatype>")));
    EXPECT_EQ(desktop, metainfo);

    const QMimeDatabase mime;
    const std::vector<std::string> extensions = AudioExtensions();
    for (const std::string& extension : extensions) {
        const QMimeType type =
            mime.mimeTypeForFile(QStringLiteral("x.") + QString::fromStdString(extension), QMimeDatabase::MatchExtension);
        if (type.name().startsWith(QLatin1String("audio/")) || type.name().startsWith(QLatin1String("video/"))) {
            EXPECT_TRUE(desktop.count(type.name())) << extension << ": " << type.name().toStdString();
        }
    }
    const auto ours = [&](const QMimeType& type) {
        return std::any_of(extensions.begin(), extensions.end(), [&](const std::string& extension) {
            return type.suffixes().contains(QString::fromStdString(extension));
        });
    };
    for (const QString& name : desktop) {
        SCOPED_TRACE(name.toStdString());
        const QMimeType type = mime.mimeTypeForName(name);
        ASSERT_TRUE(type.isValid());
        // Types told by content alone, such as WAV's RIFF, count through a listed parent.
        bool reachable = ours(type) || name == QLatin1String("audio/x-riff");
        for (const QString& parent : type.allAncestors())
            reachable = reachable || (desktop.count(parent) && ours(mime.mimeTypeForName(parent)));
        EXPECT_TRUE(reachable) << "no extension of ours gives this type";
    }
}

} // namespace
