/*
 * Runs one whole encode from a source path to an MP3 path, reporting apart whether both files
 * opened and what the loop returned.
 */
#include "EncodeHelpers.h"

#include "encoder/source/SndFile.h"
#include "lame_enc.h"

#include <sys/stat.h>

namespace zota::test {

EncodeOutcome EncodeSndFileTo(const std::string& source, const std::string& mp3,
                              const TEncoderConfig& config, const TEncodeProgressEvent& progress)
{
    EncodeOutcome outcome;
    SndFile input(source);
    Fd output = CreateOutput(mp3);
    if (!input.IsOpen() || !output.IsOpen())
        return outcome;
    outcome.opened = true;
    outcome.result = EncodeSndFile(input.Handle(), output.Get(), input.Info(), progress, config);
    // The tag is written through the path, so the descriptor goes first.
    output.Close();
    if (config.bWriteVBRHeader)
        beWriteVBRHeader(mp3.c_str());
    return outcome;
}

long long FileSize(const std::string& path)
{
    struct stat info{};
    // An empty file gives 0, not -1.
    return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

} // namespace zota::test
