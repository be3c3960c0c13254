/*
 * Picks the reader for a path: one that claims the name is final, even when it is unavailable or
 * fails, and only without one are the content readers tried in list order.
 */
#include "OpenSource.h"

#include "Readers.h"

OpenedSource OpenAudioSource(const std::string& path, SourceUse use,
                             const TEncodeProgressEvent& progress)
{
    if (const SourceReader* reader = ReaderByName(path)) {
        if (!reader->Available())
            return {nullptr, UnavailableText(*reader)};
        return reader->Open(path, use, progress);
    }
    return OpenByContent(path, use);
}

OpenedSource OpenByContent(const std::string& path, SourceUse use)
{
    // A file no reader takes keeps the words of the first that passed it on.
    OpenedSource first{nullptr, "no reader takes the file"};
    bool passed = false;
    for (const SourceReader* reader : SourceReaders()) {
        if (reader->Claims(path) != Claim::ByContent)
            continue;
        OpenedSource opened = reader->Open(path, use, {});
        // Success and a failure that is not passed on both settle the matter here.
        if (!opened.passedOn)
            return opened;
        if (!passed)
            first = std::move(opened);
        passed = true;
    }
    first.passedOn = false;
    return first;
}
