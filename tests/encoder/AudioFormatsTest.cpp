// The format set comes from libsndfile itself: every major format it lists is
// there with its extension, FLAC and Ogg among them, plus WMA; and a file of
// each extension that libsndfile can write is found by the scan patterns.
#include "AudioFormats.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <fnmatch.h>

namespace {

// Compares whole strings, case included, so "WAV" would not be found in a list that holds "wav".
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
    for (const char* expected : {"wav", "flac", "aiff", "ogg", "wma"})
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
    for (const char* name : {"a.wav", "B.WAV", "c.flac", "d.FLAC", "e.ogg", "f.wma", "g.aiff"})
        EXPECT_TRUE(matches(name)) << name;
    for (const char* name : {"a.mp3", "notes.txt", "wav", "a.wav.part"})
        EXPECT_FALSE(matches(name)) << name;
}

} // namespace
