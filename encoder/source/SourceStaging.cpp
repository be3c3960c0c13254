/*
 * Decodes a source once into a temporary file on one thread while readers take the frames already
 * written. Shared carries the state between them: the staging thread writes a chunk, then raises
 * the staged count under the mutex, and a reader waits for that count before it touches the file.
 * The staging ends whole, stopped or failed, and a reader that needs frames beyond the last two
 * kinds of end gets a failure. Finish joins the thread, so it can be called only once, then
 * rethrows the failure or opens the finished copy.
 */
#include "SourceStaging.h"

#include "support/Exception.h"
#include "PcmFileSource.h"
#include "TemporaryPcm.h"
#include "platform/io/WholeIo.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

namespace {

constexpr uint32_t ChunkFrames = 8192;
constexpr auto ReportEvery = std::chrono::milliseconds(100);

std::string Seconds(uint64_t frames, uint32_t rate)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", rate ? double(frames) / rate : 0.0);
    return text;
}

} // namespace

// What the staging thread, its readers and its owner share.
struct SourceStaging::Shared {
    std::shared_ptr<const UniqueFd> file;
    uint32_t channels = 0;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t staged = 0; // whole frames written after the header
    bool ended = false;  // the staging is over, whole or not
    bool whole = false;  // read to the source's end, judged complete, header written
    // Readers blocked in Readable; the staging thread skips the notification while this is 0.
    // Finish is not counted, since it wakes by timeout or at the end.
    unsigned waiting = 0;
    // This and unproven are set by the staging thread before it ends and read by Finish after the
    // join, so they need no lock.
    std::exception_ptr failure;
    std::string unproven;

    // Waits until frames up to upTo are staged or the staging ended; how
    // many from `from` on can be read, or -1 when the staging failed.
    int64_t Readable(uint64_t from, uint64_t upTo)
    {
        std::unique_lock lock(mutex);
        if (staged < upTo && !ended) {
            ++waiting;
            changed.wait(lock, [&] { return staged >= upTo || ended; });
            --waiting;
        }
        // Frames staged before a stop or failure stay readable; only a request reaching beyond
        // them fails.
        if (ended && !whole && staged < upTo)
            return -1;
        // Both ends are clamped so that the difference cannot fall below zero. With a whole copy
        // of 5000 frames, a read from 4000 to 12192 gives 1000, and one from 6000 gives 0, the end
        // of the audio.
        return int64_t(std::min(staged, upTo) - std::min(staged, from));
    }
};

namespace {

// A reader of the growing copy from one frame on.
class GrowingReader final : public AudioSource {
public:
    GrowingReader(std::shared_ptr<SourceStaging::Shared> shared, const SourceLayout& layout,
                  uint64_t first)
        : shared_(std::move(shared)), next_(first)
    {
        layout_ = layout;
        // Planned on the length announced; a copy that ends otherwise is split again.
        layout_.exactLength = true;
    }

    int64_t Read(int16_t* into, uint32_t frames) override
    {
        const int64_t readable = shared_->Readable(next_, next_ + frames);
        if (readable < 0) {
            error_ = "the staging of the source ended";
            return ReadFailure;
        }
        const uint64_t frameBytes = uint64_t(shared_->channels) * 2;
        const size_t bytes = size_t(uint64_t(readable) * frameBytes);
        // Read at an explicit offset, because the readers share one descriptor with the staging
        // thread, which appends at the file position. Stereo frame 1000 starts at byte 44 + 1000 *
        // 4 = 4044.
        if (!ReadAllAt(shared_->file->get(), into, bytes, off_t(PcmHeaderSize + next_ * frameBytes))) {
            error_ = std::strerror(errno);
            return ReadFailure;
        }
        // The samples in the file are little-endian, as WAV requires, so a big-endian host swaps
        // them here and in Stage before writing.
        if constexpr (std::endian::native == std::endian::big) {
            for (size_t i = 0; i < bytes / 2; ++i)
                into[i] = int16_t(uint16_t(into[i]) >> 8 | uint16_t(into[i]) << 8);
        }
        next_ += uint64_t(readable);
        return readable;
    }
    std::string Error() const override { return error_; }
    std::unique_ptr<AudioSource> OpenAt(uint64_t firstFrame) const override
    {
        return std::make_unique<GrowingReader>(shared_, layout_, firstFrame);
    }
    bool ReadsFromAnyPosition() const override { return true; }
    // The staged copy's own end is judged when the staging finishes.
    SourceEnd End(uint64_t) const override { return {}; }

private:
    std::shared_ptr<SourceStaging::Shared> shared_;
    uint64_t next_;
    std::string error_;
};

} // namespace

SourceStaging::SourceStaging(AudioSource& source)
    : shared_(std::make_shared<Shared>()), announced_(source.Layout())
{
    UniqueFd temporary = CreateTemporaryPcm();
    if (!temporary.valid())
        throw EEncodeFailed("cannot create a temporary file in " + TemporaryFolder() + ": " +
                            std::strerror(errno));
    shared_->file = std::make_shared<const UniqueFd>(std::move(temporary));
    shared_->channels = announced_.channels;
    // Started last, because Stage uses the descriptor and channel count set above; a throw before
    // this point leaves no thread to join.
    thread_ = std::thread([this, &source] { Stage(source); });
}

SourceStaging::~SourceStaging()
{
    // The thread uses this object and the caller's source, so it must be over before either goes.
    // The wait lasts until a Read in progress returns, and after Finish there is nothing left to
    // join.
    Stop();
    if (thread_.joinable())
        thread_.join();
}

void SourceStaging::Stop()
{
    shared_->stop = true;
}

std::unique_ptr<AudioSource> SourceStaging::Growing() const
{
    return std::make_unique<GrowingReader>(shared_, announced_, 0);
}

// The staging thread: the source to its end, each chunk readable once written.
void SourceStaging::Stage(AudioSource& source)
{
    Shared& shared = *shared_;
    const int fd = shared.file->get();
    const uint32_t channels = announced_.channels;
    const uint64_t frameBytes = uint64_t(channels) * 2;
    // Sets the three values under one lock, so that a waiter never sees the end without its
    // outcome. The notification follows the unlock, so that a woken reader does not run straight
    // into a held mutex.
    const auto publish = [&](uint64_t frames, bool ended, bool whole) {
        bool wake = false;
        {
            const std::lock_guard lock(shared.mutex);
            shared.staged = frames;
            shared.ended = ended;
            shared.whole = whole;
            wake = shared.waiting > 0 || ended;
        }
        if (wake)
            shared.changed.notify_all();
    };
    uint64_t frames = 0;
    try {
        std::vector<int16_t> pcm(size_t(ChunkFrames) * channels);
        for (;;) {
            if (shared.stop) {
                publish(frames, true, false);
                return;
            }
            const int64_t got = source.Read(pcm.data(), ChunkFrames);
            if (got == AudioSource::BadAudio)
                throw EEncodeFailed("the audio cannot be decoded after " +
                                    Seconds(frames, announced_.sampleRate) + ": " + source.Error());
            if (got < 0)
                throw Exception(EncodeLoopText::ReadFailed);
            if (got == 0)
                break;
            const size_t samples = size_t(got) * channels;
            if constexpr (std::endian::native == std::endian::big) {
                for (size_t i = 0; i < samples; ++i)
                    pcm[i] = int16_t(uint16_t(pcm[i]) >> 8 | uint16_t(pcm[i]) << 8);
            }
            // Must come before publish: a reader that saw the new count first would look for
            // frames the file does not hold yet.
            if (WriteAll(fd, pcm.data(), samples * 2) != samples * 2)
                throw EEncodeFailed(TemporaryWriteFailure(errno));
            frames += uint64_t(got);
            publish(frames, false, false);
        }
        if (frames == 0)
            throw EEncodeFailed("the file holds no audio");
        // The copy is worth what the reading of its source proved.
        const Completeness verdict = JudgeSourceEnd(source.End(frames), announced_.sampleRate);
        if (!verdict.Complete())
            throw EEncodeFailed(verdict.failure);
        // Fills the room left at the file's start, which is possible only now that the data size
        // is known, and comes before the copy is published as whole.
        if (!WritePcmHeader(fd, uint16_t(channels), announced_.sampleRate, 16, frames * frameBytes))
            throw EEncodeFailed(TemporaryWriteFailure(errno));
        shared.unproven = verdict.unproven;
        publish(frames, true, true);
    } catch (...) {
        // An exception leaving the thread's function would terminate the program, so it is kept
        // for Finish to rethrow.
        shared.failure = std::current_exception();
        publish(frames, true, false);
    }
}

std::unique_ptr<AudioSource> SourceStaging::Finish(const TEncodeProgressEvent& progress)
{
    Shared& shared = *shared_;
    const uint64_t frameBytes = uint64_t(announced_.channels) * 2;
    const uint64_t announced = announced_.frames * frameBytes;
    {
        std::unique_lock lock(shared.mutex);
        while (!shared.ended) {
            shared.changed.wait_for(lock, ReportEvery, [&] { return shared.ended; });
            if (shared.ended || !progress)
                continue;
            const uint64_t bytes = shared.staged * frameBytes;
            // Released during the callback, so that a slow one holds up neither the staging thread
            // nor the readers, and retaken before ended is tested again.
            lock.unlock();
            bool stop = false;
            // Staging counts as the first half of the work: 400000 of 1000000 announced bytes
            // report 200000. The total grows with the copy when the source outruns its announced
            // length.
            progress(bytes / 2, std::max(bytes, announced), -1, -1, stop);
            // Only a request: the loop goes on until the staging thread has seen it and published
            // its end.
            if (stop)
                Stop();
            lock.lock();
        }
    }
    thread_.join();
    if (shared.failure)
        std::rethrow_exception(shared.failure);
    // Without an exception, only the stop branch in Stage ends the staging short of whole.
    if (!shared.whole)
        return nullptr;
    auto staged = PcmFileSource::Share(shared.file, shared.unproven);
    // A write the file system accepted but could not keep shows as a shorter file.
    if (staged->Layout().frames != shared.staged)
        throw EEncodeFailed(TemporaryWriteFailure(EIO));
    return staged;
}
