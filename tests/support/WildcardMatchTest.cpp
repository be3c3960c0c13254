/*
 * Runs WildcardMatch over tables of pattern, text, start position and expected result. One
 * parameterised test handles all the tables, which are grouped by topic. Together they pin down
 * that the pattern must cover the whole text from the start position on, that case counts, and
 * that * and ? are the wildcards.
 */
#include "WildcardMatch.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct MatchCase {
    const char* pattern;
    const char* text;  // nullptr: no text at all
    // Counted from 1, so 1 means the whole text.
    int start;
    bool matches;
};

// GoogleTest uses this to print a failing row. A null text needs its own wording, because
// streaming a null char pointer is undefined.
std::ostream& operator<<(std::ostream& out, const MatchCase& c)
{
    return out << '"' << c.pattern << "\" / " << (c.text ? c.text : "(null)") << " @" << c.start;
}

class WildcardMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(WildcardMatchTest, Table)
{
    const MatchCase& c = GetParam();
    EXPECT_EQ(WildcardMatch(c.pattern, c.text, c.start), c.matches);
}

// A star accepts an empty text, but an empty pattern matches nothing, not even an empty text. A
// null text is refused even by a star.
INSTANTIATE_TEST_SUITE_P(Stars, WildcardMatchTest, ::testing::Values(
    MatchCase{"*", "", 1, true},
    MatchCase{"*", "anything", 1, true},
    MatchCase{"**", "", 1, true},
    MatchCase{"?", "", 1, false},
    MatchCase{"?", "x", 1, true},
    MatchCase{"?", "xy", 1, false},
    MatchCase{"", "", 1, false},
    MatchCase{"", "abc", 1, false},
    MatchCase{"*", nullptr, 1, false},
    // Only question marks behind the last star: any further text passes.
    MatchCase{"a*?", "ab", 1, true},
    MatchCase{"a*?", "abc", 1, true},
    MatchCase{"a*?", "a", 1, false},
    MatchCase{"*??", "ab", 1, true},
    MatchCase{"*??", "a", 1, false},
    MatchCase{"a*", "a", 1, true}));

INSTANTIATE_TEST_SUITE_P(FileNames, WildcardMatchTest, ::testing::Values(
    MatchCase{"*.wav", "song.wav", 1, true},
    MatchCase{"*.wav", ".wav", 1, true},
    MatchCase{"*.wav", "x.wav.wav", 1, true},
    MatchCase{"*.wav", "SONG.WAV", 1, false},
    MatchCase{"*.wav", "song.Wav", 1, false},
    MatchCase{"*.wav", "a.wav.bak", 1, false},
    MatchCase{"*.wav", "a.wavwav", 1, false},
    MatchCase{"*.wav", "wav", 1, false},
    MatchCase{"*.wma", "track 01.wma", 1, true},
    MatchCase{"*.wma", "track.wav", 1, false}));

// Square brackets have no special meaning: [a] matches only those three characters.
INSTANTIATE_TEST_SUITE_P(Literals, WildcardMatchTest, ::testing::Values(
    MatchCase{"a?c", "abc", 1, true},
    MatchCase{"a?c", "ac", 1, false},
    MatchCase{"ab", "abc", 1, false},
    MatchCase{"abc", "ab", 1, false},
    MatchCase{"abc", "abc", 1, true},
    MatchCase{"abc", "abd", 1, false},
    MatchCase{"[a]", "[a]", 1, true},
    MatchCase{"[a]", "a", 1, false},
    // The first a found is abandoned when the b fails; the search resumes behind it.
    MatchCase{"*ab", "aab", 1, true},
    MatchCase{"*ab", "aba", 1, false},
    MatchCase{"a*b*c", "axxbyyc", 1, true},
    MatchCase{"a*b*c", "axxbyy", 1, false},
    MatchCase{"*a*", "xyz", 1, false}));

// In c:song.wav position 3 is the s, so the prefix c: is left out of the match. For abc, position
// 4 is the last one accepted and 5 is refused, even with a star.
INSTANTIATE_TEST_SUITE_P(StartPositions, WildcardMatchTest, ::testing::Values(
    MatchCase{"*.wav", "c:song.wav", 3, true},
    MatchCase{"song.wav", "c:song.wav", 3, true},
    MatchCase{"song.wav", "c:song.wav", 1, false},
    MatchCase{"*", "abc", 4, true},    // just behind the last character: an empty text
    MatchCase{"?", "abc", 4, false},
    // Outside the text: refused rather than read out of bounds.
    MatchCase{"*", "abc", 5, false},
    MatchCase{"*", "abc", 0, false},
    MatchCase{"*", "abc", -3, false}));

} // namespace
