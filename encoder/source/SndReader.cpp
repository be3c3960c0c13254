/*
 * Adapts libsndfile to the reader list: it claims every path by content and turns OpenSndSource's
 * refusal flag into passedOn, so that a refused file goes to the next reader.
 */
#include "SndReader.h"

#include "SndSource.h"

namespace {

class SndFileSourceReader final : public SourceReader {
public:
    std::string_view Name() const override { return "libsndfile"; }
    std::vector<AudioFormat> Formats() const override { return SndFileFormats(); }
    Claim Claims(const std::string&) const override { return Claim::ByContent; }

    OpenedSource Open(const std::string& path, SourceUse use,
                      const TEncodeProgressEvent&) const override
    {
        bool refused = false;
        // Only an encode asks for the cut checks.
        OpenedSource opened = OpenSndSource(path, use == SourceUse::Encode, refused);
        opened.passedOn = refused;
        return opened;
    }
};

} // namespace

const SourceReader& SndFileReader()
{
    static const SndFileSourceReader reader;
    return reader;
}
