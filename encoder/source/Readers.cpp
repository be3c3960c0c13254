// The one list of readers: a new one is its own file and a line here.
#include "Readers.h"

#include "CueReader.h"
#include "SndReader.h"
#include "encoder/media/FfmpegReader.h"
#include "encoder/wma/WmaReader.h"

#include <vector>

std::span<const SourceReader* const> SourceReaders()
{
    // Built once, on the first call, and thread-safe as a local static. The order matters: both
    // the choice by name and the trial by content take the first reader that fits.
    static const std::vector<const SourceReader*> readers = [] {
        std::vector<const SourceReader*> list{
            &SndFileReader(),
            &FfmpegReader(),
            &WmaReader(),
            &CueSheetReader(),
        };
        for (const SourceReader* reader : TestSourceReaders())
            list.push_back(reader);
        return list;
    }();
    return readers;
}

__attribute__((weak)) std::span<const SourceReader* const> TestSourceReaders()
{
    return {};
}

// Readers that claim by content are passed over; null sends OpenAudioSource on to try them.
const SourceReader* ReaderByName(const std::string& path)
{
    for (const SourceReader* reader : SourceReaders()) {
        if (reader->Claims(path) == Claim::ByName)
            return reader;
    }
    return nullptr;
}

std::string UnavailableReader(const std::string& path)
{
    // A path that no reader claims by name also gives an empty text, since its content may still
    // be readable.
    const SourceReader* reader = ReaderByName(path);
    if (!reader || reader->Available())
        return {};
    return UnavailableText(*reader);
}

std::string UnavailableText(const SourceReader& reader)
{
    return std::string(reader.Name()) + " support is not available";
}
