// Fuzzes the container walks that decide whether a source is whole: any bytes
// as a file, through every check a reader makes of it before and after its
// decoding, none of which may crash, hang or read past what it holds.
#include "ScratchFolder.h"
#include "encoder/source/DeclaredAudio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const ScratchFolder folder;
    const std::string path = folder.Write("source", data, size);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    (void)FindDeclaredAudio(fd);
    (void)FindCutAudio(fd);
    (void)FindCutMpegFrame(fd);
    (void)CountMpegFrames(fd);
    (void)WalkOggChain(fd);
    (void)MatroskaSegmentSized(fd);
    (void)OpenSizeWavBytes(fd);
    // From the start, from the middle and from past the end.
    for (const uint64_t from : {uint64_t(0), uint64_t(size / 2), uint64_t(size) + 1})
        (void)OnlyTagsFollow(fd, from);
    ::close(fd);
    return 0;
}
