// What a mirror is asked to do, as either front end takes it from its user:
// how names are made, what becomes of MP3 sources, and the tags the MP3s carry.
#pragma once

#include "encoder/output/TagNames.h"
#include "encoder/tags/SourceTags.h"

#include <optional>

// What a mirror does with an MP3 among its sources.
enum class LossyChoice { Copy, Encode, Skip };

// The extras a mirror copies beside the MP3s unless told of others.
inline constexpr const char* DefaultExtras = "cover.jpg,cover.png,folder.jpg,folder.png,front.jpg,front.png,*.lrc";

struct MirrorChoices {
    // Each MP3's path below the destination from its source's tags; none:
    // the source's folders below its root (or none with flat).
    std::optional<TagNameTemplate> name;
    NameCharacters nameCharacters = NameCharacters::Posix;
    bool flat = false;
    LossyChoice lossy = LossyChoice::Copy;
    bool keepSettings = false; // MP3s made with other settings stay
    Mp3TagOptions tags;
    bool trackGain = false; // the MP3s carry the track ReplayGain measured when they were encoded
};
