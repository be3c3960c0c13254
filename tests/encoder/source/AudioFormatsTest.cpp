// The format set comes from libsndfile itself, every major format it lists
// with its extension, then the formats FFmpeg reads and WMA; the scan patterns
// find each, and the desktop entry and AppStream file announce the MIME types
// the formats of this set declare.
#include "encoder/source/AudioFormats.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QFile>
#include <QMimeDatabase>
#include <QRegularExpression>

#include <algorithm>
#include <fnmatch.h>
#include <set>
#include <string>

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

std::vector<std::string> Listed(const char* path, const QRegularExpression& pattern)
{
    QFile file(QString::fromUtf8(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    std::vector<std::string> types;
    const QString text = QString::fromUtf8(file.readAll());
    for (const QRegularExpressionMatch& match : pattern.globalMatch(text))
        for (const QString& type : match.captured(1).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            types.push_back(type.toStdString());
    return types;
}

bool Shares(const QStringList& suffixes, const std::vector<std::string>& extensions)
{
    return std::any_of(extensions.begin(), extensions.end(), [&](const std::string& extension) {
        return suffixes.contains(QString::fromStdString(extension));
    });
}

// The build writes the desktop entry and the AppStream file from the readers'
// types: they offer ZOTA for the shared MIME type of every extension it reads,
// each declared by the format of that extension, and for nothing else.
TEST(AudioFormats, DesktopFilesAnnounceTheMimeTypesOfTheFormatSet)
{
    const std::vector<std::string> declared = SourceMimeTypes();
    ASSERT_FALSE(declared.empty());
    EXPECT_EQ(Listed(ZOTA_DESKTOP_FILE, QRegularExpression(QStringLiteral("^MimeType=(.*)$"),
                                                           QRegularExpression::MultilineOption)),
              declared);
    EXPECT_EQ(Listed(ZOTA_METAINFO_FILE, QRegularExpression(QStringLiteral("<mediatype>([^<]*)</mediatype>"))),
              declared);

    const QMimeDatabase mime;
    const std::vector<AudioFormat> formats = SourceFormats();
    for (const std::string& extension : AudioExtensions()) {
        const QString type =
            mime.mimeTypeForFile(QStringLiteral("x.") + QString::fromStdString(extension), QMimeDatabase::MatchExtension)
                .name();
        if (!type.startsWith(QLatin1String("audio/")) && !type.startsWith(QLatin1String("video/")))
            continue;
        // Musepack and Akai's samples share ".mpc": one of them declares it.
        EXPECT_TRUE(std::any_of(formats.begin(), formats.end(), [&](const AudioFormat& format) {
            return Has(format.extensions, extension) && Has(format.mimeTypes, type.toStdString());
        })) << extension << ": " << type.toStdString();
    }
}

// A format declares only types its own extensions give, directly or through a
// parent it declares too.
TEST(AudioFormats, EachDeclaredTypeIsReachedFromItsFormat)
{
    const QMimeDatabase mime;
    for (const AudioFormat& format : SourceFormats()) {
        for (const std::string& name : format.mimeTypes) {
            SCOPED_TRACE(format.name + ": " + name);
            const QMimeType type = mime.mimeTypeForName(QString::fromStdString(name));
            ASSERT_TRUE(type.isValid());
            // Types told by content alone, such as WAV's RIFF, count as they are.
            bool reachable = Shares(type.suffixes(), format.extensions) || name == "audio/x-riff";
            for (const QString& parent : type.allAncestors())
                reachable = reachable || (Has(format.mimeTypes, parent.toStdString()) &&
                                          Shares(mime.mimeTypeForName(parent).suffixes(), format.extensions));
            EXPECT_TRUE(reachable) << "no extension of its format gives this type";
        }
    }
}

} // namespace
