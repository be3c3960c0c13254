/*
 * Describes a source through the reader that claims its name and, only when none does, through the
 * one its content selects.
 */
#include "SourceFacts.h"

#include "OpenSource.h"
#include "Readers.h"

SourceDescription DescribeSource(const std::string& path, SourceDetail detail)
{
    if (const SourceReader* reader = ReaderByName(path)) {
        // A claimed file is not tried by content, even when its reader is unavailable.
        if (!reader->Available())
            return {std::nullopt, UnavailableText(*reader)};
        return reader->Describe(path, detail);
    }
    const OpenedSource opened = OpenByContent(path, SourceUse::Probe);
    if (!opened.source)
        return {std::nullopt, opened.reason};
    return {FactsOf(opened.source->Layout()), {}};
}

SourceDescription DescribeWithout(const SourceReader& leftOut, const std::string& path,
                                  SourceDetail detail)
{
    // Compared by address: leftOut must be the very object ReaderByName returns.
    if (ReaderByName(path) == &leftOut)
        return {std::nullopt, UnavailableText(leftOut)};
    return DescribeSource(path, detail);
}
