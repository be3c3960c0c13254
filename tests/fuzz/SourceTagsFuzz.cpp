// Fuzzes the reading of a source's tags: any bytes as a file of the container the
// first byte picks, read through our code and TagLib as an encode reads them.
#include "ScratchFolder.h"
#include "encoder/media/MediaEntries.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// TagLib picks the reader by the name's extension.
constexpr std::array<const char*, 8> Extensions = {"wav", "aiff", "flac", "ogg", "opus", "wma", "m4a", "mp3"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const ScratchFolder folder;
    if (size == 0)
        return 0;
    const std::string name = std::string("source.") + Extensions[data[0] % Extensions.size()];
    const std::string path = folder.Write(name, data + 1, size - 1);
    const SourceTags tags = media::ReadSourceTags(path);
    (void)DescribeTags(tags);
    return 0;
}
