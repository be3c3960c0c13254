#include "FfmpegReader.h"

#include "FfmpegSource.h"

namespace {

class FfmpegSourceReader final : public SourceReader {
public:
    std::string_view Name() const override { return "FFmpeg"; }
    std::vector<AudioFormat> Formats() const override { return FfmpegFormats(); }
    // The media module loads on the first file that reaches it; without it,
    // that file's reason names the module.
    Claim Claims(const std::string&) const override { return Claim::ByContent; }

    OpenedSource Open(const std::string& path, SourceUse use,
                      const TEncodeProgressEvent&) const override
    {
        bool recognised = false;
        // Decoding on a core of its own: the encoder waits for no decoder.
        OpenedSource opened = OpenFfmpegSource(path, use == SourceUse::Encode, true, recognised);
        opened.passedOn = !opened.source && !recognised;
        return opened;
    }
};

} // namespace

const SourceReader& FfmpegReader()
{
    static const FfmpegSourceReader reader;
    return reader;
}
