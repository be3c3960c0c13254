// The wildcard matcher of folder scans.
#include "WildcardMatch.h"

#include <cstring>

// Works in two alternating phases: the literal phase compares byte by byte, the star phase
// searches for the first literal behind the latest star. For "*ab" on "aab" the search takes the
// first "a", the "b" then fails on the second, and a new search behind the first "a" succeeds.
bool WildcardMatch(const std::string& pattern, const char* text, int start)
{
    if (pattern.empty() || !text || start < 1)
        return false;
    // Never step before or beyond the text the caller handed in.
    const size_t length = std::strlen(text);
    if (static_cast<size_t>(start) > length + 1)
        return false;

    constexpr size_t unset = std::string::npos;
    const size_t patternEnd = pattern.size();
    size_t p = 0;
    size_t t = static_cast<size_t>(start) - 1;
    size_t afterStar = unset;     // pattern position behind the latest star
    size_t afterLiteral = unset;  // text position behind the literal last found after a star
    bool starPhase = false;

    for (;;) {
        if (!starPhase) {
            if (p == patternEnd) {
                if (text[t] == '\0')
                    return true;
                if (afterStar == unset || afterLiteral == unset)
                    return false;
                // The pattern is used up but text remains, so the literal was found too early:
                // "*a" on "aba" retries behind the first "a".
                p = afterStar;
                t = afterLiteral;
                starPhase = true;
                continue;
            }
            const char c = pattern[p];
            if (c == '*') {
                afterStar = ++p;
                starPhase = true;
            } else if (text[t] == '\0') {
                // The pattern still wants a character. A restart further on would have even less
                // text, so this is final.
                return false;
            } else if (c == '?' || c == text[t]) {
                ++p;
                ++t;
            } else if (afterStar != unset && afterLiteral != unset) {
                p = afterStar;
                t = afterLiteral;
                starPhase = true;
            } else {
                return false;
            }
            continue;
        }

        // Reaching the pattern's end in the star phase accepts whatever text is left.
        if (p == patternEnd)
            return true;
        const char c = pattern[p];
        if (c == '*') {
            afterStar = ++p;
        } else if (c == '?') {
            if (text[t] == '\0')
                return false;
            ++p;
            ++t;
        } else {
            while (text[t] != '\0' && text[t] != c)
                ++t;
            if (text[t] == '\0')
                return false;
            afterLiteral = ++t;
            ++p;
            starPhase = false;
        }
    }
}
