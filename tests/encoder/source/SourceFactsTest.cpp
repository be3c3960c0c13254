// What DescribeSource learns of each kind of source, and why it learns nothing.
#include "encoder/source/OpenSource.h"
#include "encoder/source/SourceFacts.h"
#include "encoder/wma/WmaReader.h"

#include "EncodedAudio.h"
#include "TestAudio.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QTemporaryDir>

#include <fstream>
#include <functional>

using namespace zota::test;

namespace {

// Writes small sources, whole or broken, and checks what describing them yields: rate, channels
// and size, or a reason in words. Each Case makes its own file and carries the expected answer,
// with a rate of zero standing for a refusal. A second test cuts an MP3 and shows that describing
// it and opening it to encode follow different rules.
struct Case {
    const char* name;
    std::function<bool(const std::string&)> make;
    uint32_t rate;     // 0: no facts expected
    uint32_t channels;
    uint64_t pcmBytes;
    const char* reason; // part of the reason when there are no facts
};

TEST(SourceFacts, EachKindOfSource)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The inner function copies the format, rate, channels and frames, because it is called from
    // the loop long after this one has returned.
    const auto tone = [](int format, int rate, int channels, int64_t frames) {
        return [=](const std::string& path) {
            return WriteToneFrames(path, format, rate, channels, frames, 440);
        };
    };
    // The size expected is frames * channels * 2, as samples are counted at 16 bits whatever the
    // file stores: 4800 stereo frames of 24-bit FLAC give 19200 bytes, and one stereo frame of
    // float AIFF gives 4. The maker for the missing file reports success without writing anything.
    const std::vector<Case> cases{
        {"a.wav", tone(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, 22050), 22050, 1, 44100, ""},
        {"b.flac", tone(SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 2, 4800), 48000, 2, 19200, ""},
        {"c.aiff", tone(SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 8000, 2, 1), 8000, 2, 4, ""},
        {"text.wav", [](const std::string& p) { return bool(std::ofstream(p) << "text"); }, 0, 0,
         0, "not"},
        {"missing.wav", [](const std::string&) { return true; }, 0, 0, 0, "No such file"},
        {"song.wma", [](const std::string& p) { return bool(std::ofstream(p) << "asf"); }, 0, 0, 0,
         "WMA support is not available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.filePath(QString::fromLatin1(c.name)).toStdString();
        ASSERT_TRUE(c.make(path));
        // Leaving the WMA reader out makes the answer for song.wma the same on every machine,
        // whether or not WMA can be read there.
        const SourceDescription description = DescribeWithout(WmaReader(), path, SourceDetail::WithSize);
        if (c.rate == 0) {
            EXPECT_FALSE(description.facts);
            // Only a part of the reason is matched, so the wording around it may change.
            EXPECT_NE(description.reason.find(c.reason), std::string::npos) << description.reason;
            continue;
        }
        ASSERT_TRUE(description.facts) << description.reason;
        EXPECT_EQ(description.facts->sampleRate, c.rate);
        EXPECT_EQ(description.facts->channels, c.channels);
        EXPECT_EQ(description.facts->pcmBytes, c.pcmBytes);
    }
}

// A copy not yet finished is described by what its header announces; only
// its encode is refused (an MP3 cut inside a frame once gave no description).
TEST(SourceFacts, ACutMp3IsDescribedAndItsEncodeRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("cut.mp3")).toStdString();
    ASSERT_TRUE(WriteEncodedAudio(path, {.muxer = "mp3", .codec = "libmp3lame"}, 2.0, 440));
    const std::string bytes = FileContents(path);
    // The bytes were read beforehand, since opening with trunc empties the file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2 + 101);

    const SourceDescription description = DescribeWithout(WmaReader(), path, SourceDetail::WithSize);
    ASSERT_TRUE(description.facts) << description.reason;
    EXPECT_EQ(description.facts->sampleRate, 44100u);
    // The same file is now opened for encoding, where missing audio matters: no source comes back,
    // and the reason must say so.
    const OpenedSource opened = OpenAudioSource(path, SourceUse::Encode);
    EXPECT_FALSE(opened.source);
    EXPECT_NE(opened.reason.find("cut short"), std::string::npos) << opened.reason;
}

} // namespace
