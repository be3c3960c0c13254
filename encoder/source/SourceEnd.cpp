/*
 * Judges whether a source was read whole: the findings are tested in a fixed order, and the first
 * that fails gives the only reason reported, even when several apply.
 */
#include "SourceEnd.h"

#include <cstdio>

namespace {

std::string Amount(uint64_t frames, uint32_t rate)
{
    char text[48];
    if (rate == 0)
        std::snprintf(text, sizeof text, "%llu frames", static_cast<unsigned long long>(frames));
    else
        std::snprintf(text, sizeof text, "%.2f s", double(frames) / rate);
    return text;
}

std::string Shortfall(const DeclaredLength& length, uint32_t rate)
{
    if (length.unit == DeclaredLength::Unit::Bytes)
        return "the file is cut short: " + length.by + " declares " +
               std::to_string(length.declared) + " bytes of audio and the file holds " +
               std::to_string(length.found);
    return "the audio ends after " + Amount(length.found, rate) + " of the " +
           Amount(length.declared, rate) + " " + length.by + " announces";
}

} // namespace

Completeness JudgeSourceEnd(const SourceEnd& end, uint32_t rate)
{
    Completeness verdict;
    // Damage first: a cut that follows from it says less.
    if (!end.damage.empty()) {
        verdict.failure = "the audio is damaged: " + end.damage;
        return verdict;
    }
    for (const DeclaredLength& length : end.declared) {
        // Finding more than was declared passes. At 44100 Hz, 44100 frames declared and 22050
        // found fail with "the audio ends after 0.50 s of the 1.00 s".
        if (length.found < length.declared) {
            verdict.failure = Shortfall(length, rate);
            return verdict;
        }
    }
    if (end.bytesAfterEnd > 0) {
        verdict.failure = "the file holds " + std::to_string(end.bytesAfterEnd) +
                          " bytes after its end that are neither audio nor tags";
        return verdict;
    }
    if (!end.unaccounted.empty()) {
        verdict.failure = end.unaccounted;
        return verdict;
    }
    // Reached only when no check failed, so a verdict never carries both a failure and an unproven
    // reason.
    verdict.unproven = end.unprovable;
    return verdict;
}
