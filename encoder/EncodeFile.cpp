/*
 * Encodes one source file into one MP3 file. EncodeFile first refuses an output that is the source
 * itself, then picks the WMA or the libsndfile path by extension. Both paths create the folder and
 * the output and run their encoder through EncodeInto, which closes the file and completes the VBR
 * header even when the encoder throws. The source is deleted last, and only after a complete
 * result.
 */
#include "EncodeFile.h"

#include "Debug.h"
#include "Exception.h"
#include "FileDescriptor.h"
#include "asfread.h"
#include "WaveFormat.h"
#include "lame_enc.h"
#include "wmaexmain.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Created for writing, or not valid.
FileDescriptor OpenOutput(const std::string& path)
{
    return FileDescriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
}

// Owns the libsndfile handle for one scope. Handle() is null when the file could not be opened,
// which callers have to check before using Info().
class SourceFile {
public:
    explicit SourceFile(const std::string& path) : handle_(sf_open(path.c_str(), SFM_READ, &info_))
    {
    }
    ~SourceFile()
    {
        if (handle_)
            sf_close(handle_);
    }
    // A copy would close the same handle twice.
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    SNDFILE* Handle() const { return handle_; }
    const SF_INFO& Info() const { return info_; }

private:
    // Must stay declared before handle_: members are initialised in this order, and sf_open writes
    // into info_ while handle_ is being set. The other way round, the facts would be wiped
    // afterwards.
    SF_INFO info_{};
    SNDFILE* handle_;
};

void CreateOutputFolder(const std::string& output)
{
    const fs::path folder = fs::path(output).parent_path();
    // An empty parent means the current folder, so there is nothing to create.
    if (folder.empty() || fs::is_directory(folder))
        return;
    // One level only: a missing parent is an error, as for the window's worker.
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
        throw EInOutError("Cannot create folder " + folder.string() + ": " + std::strerror(errno));
}

// An ".mp3" source (libsndfile reads MP3) has its own path as output: opening
// the output would truncate the source.
bool OutputIsSource(const EncodeJob& job)
{
    std::error_code ec;
    // Compares the files themselves, so links to the source are caught too. When the output does
    // not exist yet, the comparison of resolved paths below decides.
    if (fs::equivalent(job.source, job.output, ec))
        return true;
    return fs::weakly_canonical(job.source, ec) == fs::weakly_canonical(job.output, ec) && !ec;
}

void FinishOutput(FileDescriptor& output, const EncodeJob& job, EncodeResult& result)
{
    // A failed close may mean that data never reached the disk, so the result is no longer
    // Complete. The close comes before the VBR header because that call opens the file again by
    // its name.
    if (!output.close() && result == EncodeResult::Complete)
        result = EncodeResult::Incomplete;
    if (job.config.bWriteVBRHeader != 0)
        beWriteVBRHeader(job.output.c_str());
}

// Runs encode into output and finishes the output on every way out.
template <typename Encode>
EncodeResult EncodeInto(FileDescriptor& output, const EncodeJob& job, Encode&& encode)
{
    // Incomplete until encode returns true, so a refusal and an exception both reach FinishOutput
    // with that value.
    EncodeResult result = EncodeResult::Incomplete;
    try {
        if (encode())
            result = EncodeResult::Complete;
    } catch (...) {
        FinishOutput(output, job, result);
        throw;
    }
    FinishOutput(output, job, result);
    return result;
}

void DeleteSourceIfDone(const EncodeJob& job, EncodeResult result,
                        const std::function<bool()>& stopRequested)
{
    // An empty stopRequested counts as no stop.
    if (job.deleteSource && result == EncodeResult::Complete && !(stopRequested && stopRequested()))
        ::unlink(job.source.c_str());
}

// The PCM total is computed from the header: ten seconds of 44100 Hz stereo are 441000 frames,
// times 2 channels, times 2 bytes, so 1764000.
EncodeResult EncodeWithSndFile(const EncodeJob& job, const TEncodeProgressEvent& progress,
                               uint32_t& pcmTotal)
{
    SourceFile source(job.source);
    CreateOutputFolder(job.output);
    FileDescriptor output = OpenOutput(job.output);
    if (!source.Handle() || !output.valid()) {
        ReportError(!source.Handle() ? job.source + ": " + sf_strerror(nullptr)
                                     : job.output + ": " + std::strerror(errno));
        return EncodeResult::Skipped;
    }

    // The loop's own count: the low 32 bits of the 16-bit PCM bytes.
    pcmTotal = static_cast<uint32_t>(static_cast<uint64_t>(source.Info().frames) *
                                     static_cast<uint64_t>(source.Info().channels) * 2);
    return EncodeInto(output, job, [&] {
        return EncodeSndFile(source.Handle(), output.get(), source.Info(), progress, job.config);
    });
}

EncodeResult EncodeWithWma(const EncodeJob& job, const TEncodeProgressEvent& progress,
                           uint32_t& pcmTotal)
{
    // Checked before the output is opened, so a missing library neither creates nor truncates an
    // MP3.
    if (!AsfreadAvailable()) {
        ReportError(job.source + ": WMA support is not available");
        return EncodeResult::Skipped;
    }
    CreateOutputFolder(job.output);
    FileDescriptor output = OpenOutput(job.output);
    if (!output.valid())
        return EncodeResult::Skipped;

    return EncodeInto(output, job, [&] {
        // Only its failure matters: a file the reader refuses fails here,
        // before any decoding.
        TSourceInfo info{};
        GetWmaSourceInfo(job.source, info);
        // The staging's last report carries the decoded size as its total.
        const TEncodeProgressEvent watch = [&](uint32_t position, uint32_t total, int in, int out,
                                               bool& stop) {
            // Stored ahead of the test for progress, so the total is known even when nobody
            // listens.
            pcmTotal = total;
            if (progress)
                progress(position, total, in, out, stop);
        };
        return EncodeWmaFile(job.source, output.get(), watch, job.config);
    });
}

} // namespace

bool IsWmaPath(const std::string& path)
{
    // The length test keeps the pointer from going before the start of a short path.
    return path.size() >= 4 && ::strcasecmp(path.c_str() + path.size() - 4, ".wma") == 0;
}

std::string ResultPathFor(const std::string& source, const std::string& destinationFolder)
{
    // The dot is searched in the file name alone, so one in a folder name is left in place:
    // "/a.b/song" becomes "/a.b/song.mp3" and "/a.b/x.y.flac" becomes "/a.b/x.y.mp3".
    const size_t slash = source.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string name = source.substr(nameStart);
    if (const size_t dot = name.rfind('.'); dot != std::string::npos)
        name.erase(dot);
    name += ".mp3";
    if (destinationFolder.empty())
        return source.substr(0, nameStart) + name;
    return destinationFolder.back() == '/' ? destinationFolder + name
                                           : destinationFolder + '/' + name;
}

EncodeResult EncodeFile(const EncodeJob& job, const TEncodeProgressEvent& progress,
                        const std::function<bool()>& stopRequested, uint32_t* pcmTotal)
{
    uint32_t total = 0;
    // Has to come first, since opening the output truncates it.
    if (OutputIsSource(job)) {
        ReportError(job.source + ": the MP3 would overwrite its own source; file skipped");
        return EncodeResult::Skipped;
    }
    const EncodeResult result = IsWmaPath(job.source) ? EncodeWithWma(job, progress, total)
                                                      : EncodeWithSndFile(job, progress, total);
    // A source skipped by either path writes 0 here; the refusal above and an exception leave the
    // caller's variable untouched.
    if (pcmTotal)
        *pcmTotal = total;
    // An exception from the encoder passes this by, so the source then stays.
    DeleteSourceIfDone(job, result, stopRequested);
    return result;
}
