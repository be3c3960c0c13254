// The one file a new reader takes: the reader and its line in the list.
#include "ZrawReader.h"

#include "encoder/source/Readers.h"
#include "platform/io/UniqueFd.h"
#include "support/RegularFile.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <numbers>
#include <vector>

namespace {

// Reads and writes a minimal audio format: a four-byte mark, then 16-bit stereo frames at 44.1 kHz
// up to the end of the file. The reader claims files by extension, checks the mark and derives the
// frame count from the file's size, then hands an open descriptor to a source that reads by
// position. Sources opened from one another share that descriptor but keep their own offset. The
// writer at the end makes matching files for the tests.
constexpr char Magic[] = {'Z', 'R', 'A', 'W'};
constexpr uint64_t HeaderBytes = sizeof Magic;
constexpr uint32_t Rate = 44100;
constexpr uint32_t Channels = 2;
constexpr uint64_t FrameBytes = Channels * 2;

bool HasZrawName(const std::string& path)
{
    // The length is tested first, because size() - 5 on a shorter path would wrap to a huge
    // offset.
    return path.size() >= 5 && ::strcasecmp(path.c_str() + path.size() - 5, ".zraw") == 0;
}

class ZrawSource final : public AudioSource {
public:
    ZrawSource(std::shared_ptr<const UniqueFd> file, uint64_t frames, uint64_t tornBytes,
               uint64_t firstFrame)
        : file_(std::move(file)), tornBytes_(tornBytes), offset_(HeaderBytes + firstFrame * FrameBytes)
    {
        layout_ = {Rate, Channels, frames, true};
    }

    // Returns whole frames, 0 at the end, or ReadFailure with the text kept for Error().
    int64_t Read(int16_t* into, uint32_t frames) override
    {
        // The end comes from the frame count taken at opening, so torn bytes are never read: 10
        // frames and 3 stray bytes make a file of 47 bytes, and reading stops at 4 + 40 = 44.
        const uint64_t end = HeaderBytes + layout_.frames * FrameBytes;
        const uint64_t want = std::min<uint64_t>(uint64_t(frames) * FrameBytes,
                                                 end > offset_ ? end - offset_ : 0);
        auto* bytes = reinterpret_cast<uint8_t*>(into);
        uint64_t done = 0;
        while (done < want) {
            // pread takes its offset as an argument and leaves the descriptor's position alone,
            // which lets several sources share one file. It may return less than asked, hence the
            // loop.
            const ssize_t n = ::pread(file_->get(), bytes + done, want - done, off_t(offset_ + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error_ = std::strerror(errno);
                return ReadFailure;
            }
            // The file has become shorter since it was opened. What was read is still returned,
            // and End shows the difference.
            if (n == 0)
                break;
            done += uint64_t(n);
        }
        const uint64_t whole = done / FrameBytes;
        // Moves on by whole frames only: after 10 bytes, two frames are returned, the offset grows
        // by 8, and the next call reads the other 2 bytes again.
        offset_ += whole * FrameBytes;
        return int64_t(whole);
    }

    std::string Error() const override { return error_; }

    std::unique_ptr<AudioSource> OpenAt(uint64_t firstFrame) const override
    {
        // Passes the frame count of the whole file, not of what remains, because the end is worked
        // out from the start of the file.
        return std::make_unique<ZrawSource>(file_, layout_.frames, tornBytes_, firstFrame);
    }
    bool ReadsFromAnyPosition() const override { return true; }

    // The frames the file's size held when it was opened must all be read;
    // a torn last frame is bytes nothing accounts for.
    SourceEnd End(uint64_t framesRead) const override
    {
        SourceEnd end;
        end.declared.push_back({DeclaredLength::Unit::Frames, layout_.frames, framesRead, "its size"});
        if (tornBytes_ > 0)
            end.unaccounted = std::to_string(tornBytes_) + " bytes of a torn last frame";
        return end;
    }

private:
    std::shared_ptr<const UniqueFd> file_;
    uint64_t tornBytes_;
    uint64_t offset_;
    std::string error_;
};

class ZrawReader final : public SourceReader {
public:
    std::string_view Name() const override { return "ZRAW"; }
    std::vector<AudioFormat> Formats() const override
    {
        return {{"ZOTA raw test audio", {"zraw"}, FormatReader::Other, {"audio/x-zota-raw"}}};
    }
    Claim Claims(const std::string& path) const override
    {
        return HasZrawName(path) ? Claim::ByName : Claim::None;
    }

    OpenedSource Open(const std::string& path, SourceUse, const TEncodeProgressEvent&) const override
    {
        std::string error;
        UniqueFd file = OpenRegularFile(path, error);
        if (!file.valid())
            return {nullptr, error};
        char magic[sizeof Magic] = {};
        struct stat status {};
        // A full four-byte read also shows that the file is at least as long as the header, so the
        // subtraction below does not wrap.
        if (::pread(file.get(), magic, sizeof magic, 0) != ssize_t(sizeof magic) ||
            std::memcmp(magic, Magic, sizeof Magic) != 0 || ::fstat(file.get(), &status) != 0)
            return {nullptr, "not a ZRAW file"};
        const uint64_t data = uint64_t(status.st_size) - HeaderBytes;
        // Fewer than four bytes after the mark are not one frame, so a file with the mark alone is
        // refused here.
        if (data / FrameBytes == 0)
            return {nullptr, "the file holds no audio"};
        // The remainder goes along as torn bytes: 43 bytes of data give 10 frames and 3 torn
        // bytes, which End later reports.
        return {std::make_unique<ZrawSource>(std::make_shared<const UniqueFd>(std::move(file)),
                                             data / FrameBytes, data % FrameBytes, 0),
                {}};
    }
};

} // namespace

// The reader's line in the list.
std::span<const SourceReader* const> TestSourceReaders()
{
    // Both are static because the returned span only points at them and must stay valid after the
    // call.
    static const ZrawReader reader;
    static const SourceReader* const readers[] = {&reader};
    return readers;
}

namespace zota::test {

bool WriteZraw(const std::string& path, double seconds, double toneHz)
{
    std::ofstream out(path, std::ios::binary);
    out.write(Magic, sizeof Magic);
    // Part of a frame is dropped: 0.75 s gives 33075 frames.
    const auto frames = uint64_t(seconds * Rate);
    std::vector<uint8_t> pcm;
    pcm.reserve(frames * FrameBytes);
    for (uint64_t i = 0; i < frames; ++i) {
        const auto sample = int16_t(std::lround(
            16000 * std::sin(2 * std::numbers::pi * toneHz * double(i) / Rate)));
        for (uint32_t channel = 0; channel < Channels; ++channel) {
            // Low byte first, which is the order Read expects on a little-endian machine, as it
            // copies bytes straight into samples.
            pcm.push_back(uint8_t(uint16_t(sample) & 0xff));
            pcm.push_back(uint8_t(uint16_t(sample) >> 8));
        }
    }
    out.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size()));
    // Flushing first brings out a write error that buffering would otherwise hide until the stream
    // is closed.
    return bool(out.flush());
}

} // namespace zota::test
