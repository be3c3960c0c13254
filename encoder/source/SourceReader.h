// What every reader of sources answers, so that the program learns of a
// format from one place: the extension set, folder scans, the file dialog,
// the description of a source and its opening all ask the list of readers.
#pragma once

#include "AudioFormats.h"
#include "AudioSource.h"
#include "SourceFacts.h"
#include "encoder/MP3export.h"

#include <string>
#include <string_view>
#include <vector>

// Probe: what the file announces is enough, a cut one is still described
// (its encode fails); Encode: a file that is plainly cut gives no source.
enum class SourceUse { Probe, Encode };

// How a reader takes a file. ByName: this reader and no other serves it,
// whatever it holds (a ".wma" goes to the WMA reader even when its library is
// missing). ByContent: it may read it and is tried in the list's order; it
// passes on what it does not read.
enum class Claim { None, ByContent, ByName };

class SourceReader {
public:
    virtual ~SourceReader() = default;

    // In the user's words: "<Name> support is not available".
    virtual std::string_view Name() const = 0;
    // For the extension set and the dialog's entries, whether available or not.
    virtual std::vector<AudioFormat> Formats() const = 0;
    // False while a library the reader needs cannot be loaded; asking may load
    // it, so it is asked only for a file the reader claims.
    virtual bool Available() const { return true; }
    virtual Claim Claims(const std::string& path) const = 0;

    // The source of path ready to read from its first frame, or why there is
    // none (OpenedSource::passedOn when the next reader may try). A reader that
    // must decode the file first does so here, reporting through progress from
    // 0 to half of its bytes (OpenedSource::staged) and honouring its stop
    // (OpenedSource::stopped). Never raises for a bad file.
    virtual OpenedSource Open(const std::string& path, SourceUse use,
                              const TEncodeProgressEvent& progress) const = 0;

    // Rate, channels and, with WithSize, the PCM bytes expected; by default
    // what Open with SourceUse::Probe announces.
    virtual SourceDescription Describe(const std::string& path, SourceDetail detail) const;
};

// The facts of an open source's layout.
SourceFacts FactsOf(const SourceLayout& layout);
