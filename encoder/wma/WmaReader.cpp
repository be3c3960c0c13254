#include "WmaReader.h"

#include "asfread.h"
#include "wmaexmain.h"
#include "encoder/source/WaveFormat.h"
#include "support/Exception.h"

#include <strings.h>

namespace {

// The file fails with the error's text as the window shows it, and its kind.
OpenedSource Refused(const Exception& e)
{
    OpenedSource opened{nullptr, e.what()};
    opened.kind = e.Kind();
    opened.detail = e.Detail();
    return opened;
}

class WmaSourceReader final : public SourceReader {
public:
    std::string_view Name() const override { return "WMA"; }
    std::vector<AudioFormat> Formats() const override
    {
        return {{"Windows Media Audio", {"wma"}, FormatReader::Wma, {"audio/x-ms-wma"}}};
    }
    bool Available() const override { return AsfreadAvailable(); }
    Claim Claims(const std::string& path) const override
    {
        return IsWmaPath(path) ? Claim::ByName : Claim::None;
    }

    // The reader decodes only from the start: the file is staged whole, for
    // a probe as for an encode.
    OpenedSource Open(const std::string& path, SourceUse,
                      const TEncodeProgressEvent& progress) const override
    {
        // A file the reader refuses fails here, before any decoding: that
        // file, not the run, as for a source libsndfile cannot open.
        try {
            TSourceInfo info{};
            GetWmaSourceInfo(path, info);
        } catch (const EOleSysError& e) {
            return Refused(e);
        }
        OpenedSource opened;
        try {
            opened.source = StageWmaFile(path, progress);
        } catch (const EEncodeFailed& e) {
            return Refused(e);
        }
        opened.staged = true;
        if (!opened.source) {
            opened.stopped = true;
            opened.reason = "stopped while the file was decoded";
        }
        return opened;
    }

    // What the file's header announces; the reader's failures raise
    // EOleSysError, as its operations do.
    SourceDescription Describe(const std::string& path, SourceDetail detail) const override
    {
        TSourceInfo info{};
        GetWmaSourceInfo(path, info);
        SourceFacts facts{info.nSamplesPerSec, info.nChannels, 0};
        if (detail == SourceDetail::WithSize)
            facts.pcmBytes = EstimateWmaPcmSize(path);
        return {facts, {}};
    }
};

} // namespace

const SourceReader& WmaReader()
{
    static const WmaSourceReader reader;
    return reader;
}

bool IsWmaPath(const std::string& path)
{
    return path.size() >= 4 && ::strcasecmp(path.c_str() + path.size() - 4, ".wma") == 0;
}
