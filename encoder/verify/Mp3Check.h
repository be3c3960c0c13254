// An MP3 made earlier held against its source as it is now, with no encode:
// what zota-cli's --check reports for each file.
#pragma once

#include "encoder/EncoderConfig.h"
#include "encoder/tags/SourceTags.h"

#include <string>

enum class CheckStatus {
    Ok,
    Missing, // no file has the MP3's name
    Damaged, // it does not decode whole, fails its checksums or has another format
    Length,  // it is not as long as its source
    Tags,    // its tags are not those the source gives now
    Failed,  // the source itself cannot be read: nothing to hold the MP3 against
};

struct CheckOutcome {
    CheckStatus status = CheckStatus::Ok;
    std::string reason; // not naming the files; "" for Ok
};

// config: the settings an encode of the source would take; tags with
// gainFromFile as for Mp3Expectation.
CheckOutcome CheckMp3(const std::string& source, const std::string& mp3, const TEncoderConfig& config,
                      const Mp3TagOptions& tags, bool gainFromFile);

// "ok", "missing", "damaged", "length", "tags", "failed".
const char* CheckStatusName(CheckStatus status);
