// The list of readers: its order, which reader claims a file by its name,
// and that the extension set is the union of what the readers claim.
#include "encoder/source/AudioFormats.h"
#include "encoder/source/Readers.h"
#include "encoder/wma/WmaReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// Pins down what the list of source readers promises the rest of the program: a fixed order, a
// claim by name for WMA files alone among the paths tried, and a set of extensions drawn from the
// readers themselves. The tests only ask the registry and open no file.
TEST(Readers, TheProgramsOwnInTheirOrderOfPreference)
{
    std::vector<std::string> names;
    for (const SourceReader* reader : SourceReaders())
        names.emplace_back(reader->Name());
    EXPECT_EQ(names, (std::vector<std::string>{"libsndfile", "FFmpeg", "WMA", "Cue sheet"}));
}

TEST(Readers, OnlyAWmaNameIsClaimedByName)
{
    struct Case {
        const char* path;
        bool wma;
    } cases[] = {{"/x/a.wma", true},     {"/x/A.WMA", true},      {"b.WmA", true},
                 {"/x/a.wmav", false},   {"music.wma/track", false}, {"a.wav", false},
                 {"/x/wma", false},      {"", false}};
    // The readers are compared by address, so the claim must return the very object WmaReader
    // gives. A dot in a folder's name, a longer extension and a bare "wma" do not count, while
    // letter case is ignored.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ReaderByName(c.path), c.wma ? &WmaReader() : nullptr);
        EXPECT_EQ(IsWmaPath(c.path), c.wma);
    }
}

TEST(Readers, TheExtensionSetIsWhatTheReadersClaim)
{
    std::set<std::string> claimed;
    for (const SourceReader* reader : SourceReaders())
        for (const AudioFormat& format : reader->Formats())
            claimed.insert(format.extensions.begin(), format.extensions.end());
    // Comparing as sets leaves order and repeats out, so two readers may claim the same extension.
    const std::vector<std::string> extensions = AudioExtensions();
    EXPECT_EQ(std::set<std::string>(extensions.begin(), extensions.end()), claimed);
}

} // namespace
