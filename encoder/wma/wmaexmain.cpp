#include "wmaexmain.h"

#include "support/Debug.h"
#include "support/RegularFile.h"
#include "support/Exception.h"
#include "platform/com/Win32Error.h"
#include "platform/io/UniqueFd.h"
#include "platform/io/WholeIo.h"
#include "encoder/source/DeclaredAudio.h"
#include "encoder/source/PcmFileSource.h"
#include "encoder/source/TemporaryPcm.h"
#include "encoder/source/WaveFormat.h"
#include "encoder/wma/asfread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>

namespace {

constexpr uint32_t ReportEvery = 16;
constexpr int NoHandle = -1;

// Decode state of the decode running on this thread; the sample callback is
// a plain C function and finds it through currentDecode.
struct DecodeState {
    int file = NoHandle;
    uint64_t total = 0;
    uint8_t writeCounter = 0;
    uint64_t estimate = 0;
    TDecodeProgressProc progress = nullptr;
    WAVEFORMATEX format{};
    int writeError = 0; // errno of a failed write into file
    // Raised inside the callback; carried past the library and raised again.
    std::exception_ptr failure;
};

// Staging state of the EncodeWmaFile running on this thread, for the two
// progress adapters.
struct StagingState {
    const TEncodeProgressEvent* progress = nullptr;
    bool decodeStopped = false;
    DecodeState decode;
};

// Per thread, so two stagings on two threads never see each other's state.
thread_local DecodeState* currentDecode = nullptr;
thread_local StagingState* currentStaging = nullptr;

template <typename T>
class ScopedCurrent {
public:
    ScopedCurrent(T*& slot, T* value) : slot_(slot), previous_(slot) { slot_ = value; }
    ~ScopedCurrent() { slot_ = previous_; }
    ScopedCurrent(const ScopedCurrent&) = delete;
    ScopedCurrent& operator=(const ScopedCurrent&) = delete;

private:
    T*& slot_;
    T* previous_;
};

// One library cycle, Init to DeInit, under the process-wide cycle lock. A
// failure after a successful Init still ends with DeInit, so the library lets
// go of the reader and its file; after a failed Init, DeInit is not called.
class Cycle {
public:
    Cycle() : library_(AsfreadEntries())
    {
        OleCheck(library_.Init());
        initialised_ = true;
    }
    ~Cycle()
    {
        if (initialised_)
            library_.DeInit();
    }
    Cycle(const Cycle&) = delete;
    Cycle& operator=(const Cycle&) = delete;

    const AsfreadEntryPoints* operator->() const { return &library_; }

    void End()
    {
        initialised_ = false;
        OleCheck(library_.DeInit());
    }

private:
    // Before the lock: starting the binding on first use takes it too.
    [[maybe_unused]] const bool started_ = AsfreadAvailable();
    AsfreadCycleLock lock_;
    const AsfreadEntryPoints& library_;
    bool initialised_ = false;
};

// The failures that the reader library defines in the runtime's facility.
const char* ReaderFailureText(uint32_t code)
{
    switch (code) {
    case 0xC00D07D2u: return "a header value is larger than expected";
    case 0xC00D07F0u: return "the file has no such stream or attribute";
    case 0xC00DF001u: return "no file is open";
    case 0xC00DF002u: return "the file is not valid WMA or its data is damaged";
    case 0xC00DF003u: return "the file's audio codec is not supported";
    case 0xC00DF004u: return "the file ends before the data its header announces";
    default: return nullptr;
    }
}

std::string ErrorText(int error)
{
    char buffer[256];
    return ::strerror_r(error, buffer, sizeof buffer); // the GNU form returns the text
}

uint32_t SaturateU32(uint64_t value)
{
    constexpr uint64_t max = std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value < max ? value : max);
}

uint64_t EstimateBytes(uint32_t ms, const WAVEFORMATEX& format)
{
    // Whole seconds only.
    return uint64_t(ms / 1000) * format.nChannels * format.nSamplesPerSec *
           format.wBitsPerSample / 8;
}

int32_t WriteDecodedSamples(const uint8_t* data, uint32_t length) noexcept
{
    DecodeState* const state = currentDecode;
    if (!state)
        return 1;
    ++state->writeCounter;
    if (length > 0) {
        const size_t written = WriteAll(state->file, data, length);
        state->total += written;
        if (written < length) {
            // A short temporary file would otherwise pass for the whole source.
            const int error = errno;
            state->writeError = error;
            try {
                throw EInOutError(ErrorText(error), error);
            } catch (...) {
                state->failure = std::current_exception();
            }
            return 1;
        }
    }
    if (state->progress && state->writeCounter >= ReportEvery) {
        state->writeCounter = 0;
        if (AsfreadMainThreadWaiting())
            return 0;
        bool stop = false;
        try {
            state->progress(state->total, state->estimate, stop);
        } catch (...) {
            state->failure = std::current_exception();
            return 1;
        }
        return stop ? 1 : 0;
    }
    return 0;
}

void DecodeProgress(uint64_t total, uint64_t estimate, bool& stop)
{
    stop = false;
    StagingState* const staging = currentStaging;
    if (!staging || !staging->progress || !*staging->progress)
        return;
    (*staging->progress)(total / 2, estimate, NoHandle, NoHandle, stop);
    if (stop)
        staging->decodeStopped = true;
}

// A failed decode: "<class>: <message>" for the exception log and the
// window, and the message alone for a front end that words it itself.
struct DecodeFailure {
    std::string record;
    std::string cause;
    bool Failed() const { return !record.empty(); }
};

// Decodes path into file; the failure, or none.
DecodeFailure DecodeInto(const std::string& path, int file, TDecodeProgressProc progress,
                         DecodeState& state) noexcept
{
    try {
        const uint32_t ms = GetWmaDuration(path);
        state.file = file;
        GetWmaFormat(path, state.format);
        state.estimate = EstimateBytes(ms, state.format);
        state.total = 0;
        state.writeCounter = 0;
        state.progress = progress;
        state.failure = nullptr;
        state.writeError = 0;

        const ScopedCurrent current(currentDecode, &state);
        Cycle cycle;
        OleCheck(cycle->SetParams(0, 0, 0, 1, 0, 0));
        OleCheck(cycle->Open(path.c_str()));
        const int32_t read = cycle->ReadSamples(&WriteDecodedSamples);
        if (state.failure)
            std::rethrow_exception(state.failure);
        OleCheck(read);
        OleCheck(cycle->Close());
        cycle.End();
        return {};
    } catch (const std::exception& e) {
        try {
            const auto* own = dynamic_cast<const Exception*>(&e);
            return {std::string(ExceptionClassName(e)) + ": " + e.what(),
                    own && !own->Detail().empty() ? own->Detail() : std::string(e.what())};
        } catch (...) {
        }
    } catch (...) {
    }
    // Only an allocation can fail here; the text must not.
    return {"Exception: unknown error", "unknown error"};
}

} // namespace

std::string OleErrorMessage(int32_t result)
{
    const auto code = static_cast<uint32_t>(result);
    if ((code & 0xFFFF0000u) == 0x80070000u) {
        if (const int error = ErrnoFromWin32(code & 0xFFFFu))
            return ErrorText(error);
    }
    char text[32];
    std::snprintf(text, sizeof text, "OLE error %.8x", static_cast<unsigned>(code));
    // The reader's own failures, in words; the code stays for a support request.
    if (const char* words = ReaderFailureText(code))
        return std::string(words) + " (" + text + ")";
    return text;
}

void OleCheck(int32_t result)
{
    if (result < 0)
        throw EOleSysError(OleErrorMessage(result), result);
}

void GetWmaFormat(const std::string& path, WAVEFORMATEX& format)
{
    uint32_t length = sizeof(WAVEFORMATEX);
    Cycle cycle;
    OleCheck(cycle->Open(path.c_str()));
    OleCheck(cycle->GetOutputParams(&format, &length));
    OleCheck(cycle->Close());
    cycle.End();
}

void GetWmaSourceInfo(const std::string& path, TSourceInfo& info)
{
    WAVEFORMATEX format{};
    GetWmaFormat(path, format);
    info.wFormatTag = format.wFormatTag;
    info.nChannels = format.nChannels;
    info.nSamplesPerSec = format.nSamplesPerSec;
    info.nAvgBytesPerSec = format.nAvgBytesPerSec;
    info.nBlockAlign = format.nBlockAlign;
    info.wBitsPerSample = format.wBitsPerSample;
}

uint32_t GetWmaSampleRate(const std::string& path)
{
    WAVEFORMATEX format{};
    GetWmaFormat(path, format);
    return format.nSamplesPerSec;
}

uint32_t GetWmaDuration(const std::string& path)
{
    static constexpr char16_t Name[] = u"Duration";
    uint64_t duration = 0;
    uint16_t length = sizeof duration;
    Cycle cycle;
    OleCheck(cycle->SetParams(0, 0, 0, 1, 0, 0));
    OleCheck(cycle->Open(path.c_str()));
    OleCheck(cycle->GetHeaderAttr(Name, &duration, &length));
    cycle.End();
    return SaturateU32(duration / 10000);
}

uint64_t EstimateWmaPcmSize(const std::string& path)
{
    const uint32_t ms = GetWmaDuration(path);
    WAVEFORMATEX format{};
    GetWmaFormat(path, format);
    return EstimateBytes(ms, format);
}

void DecodeWmaToFile(const std::string& path, int file, TDecodeProgressProc progress) noexcept
{
    DecodeState state;
    const DecodeFailure failure = DecodeInto(path, file, progress, state);
    if (!failure.Failed())
        return;
    try {
        ReportError(failure.record);
    } catch (...) {
        // Nothing may leave a decode; the report itself is best effort.
    }
}

std::unique_ptr<AudioSource> StageWmaFile(const std::string& source,
                                          const TEncodeProgressEvent& progress)
{
    RequireAsfread();
    StagingState staging;
    staging.progress = &progress;
    const ScopedCurrent current(currentStaging, &staging);

    // The reader decodes the first file of an ASF stream and tells a cut one
    // itself; one appended to it shows only in the container's objects.
    {
        std::string error;
        const UniqueFd file = OpenRegularFile(source, error);
        SourceEnd end;
        if (const auto container = file.valid() ? FindDeclaredAudio(file.get()) : std::nullopt)
            end.bytesAfterEnd = container->unaccounted;
        if (const Completeness verdict = JudgeSourceEnd(end, 0); !verdict.Complete())
            throw EEncodeFailed(FailureKind::CutShort, verdict.failure);
    }

    UniqueFd temporary = CreateTemporaryPcm();
    if (!temporary.valid())
        throw EEncodeFailed(FailureKind::Output,
                            "cannot create a temporary file in " + TemporaryFolder() + ": " +
                            ErrorText(errno));

    const DecodeFailure failure = DecodeInto(source, temporary.get(), &DecodeProgress, staging.decode);
    if (staging.decodeStopped)
        return nullptr;
    // A full temporary folder is named as such, not as a fault of the source.
    if (staging.decode.writeError != 0)
        throw EEncodeFailed(FailureKind::Output, TemporaryWriteFailure(staging.decode.writeError));
    if (failure.Failed()) {
        const std::string after =
            "the decode failed after " + std::to_string(staging.decode.total) + " bytes of audio: ";
        throw EEncodeFailed(FailureKind::Damaged, after + failure.record, after + failure.cause);
    }
    if (staging.decode.total == 0)
        throw EEncodeFailed(FailureKind::Damaged, "the file holds no audio");

    const WAVEFORMATEX& format = staging.decode.format;
    const off_t end = ::lseek(temporary.get(), 0, SEEK_END);
    if (end < off_t(PcmHeaderSize) ||
        !WritePcmHeader(temporary.get(), format.nChannels, format.nSamplesPerSec,
                        format.wBitsPerSample, uint64_t(end) - PcmHeaderSize))
        throw EEncodeFailed(FailureKind::Output, TemporaryWriteFailure(errno));
    return PcmFileSource::Own(std::move(temporary));
}

TEncodeProgressEvent AfterStaging(const TEncodeProgressEvent& progress, uint64_t stagedBytes)
{
    if (!progress)
        return {};
    return [progress, stagedBytes](uint64_t position, uint64_t total, int in, int out, bool& stop) {
        progress((position + stagedBytes) / 2, total, in, out, stop);
    };
}

bool EncodeWmaFile(const std::string& source, int output, const TEncodeProgressEvent& progress,
                   TEncoderConfig config)
{
    const auto staged = StageWmaFile(source, progress);
    if (!staged)
        return false;
    const uint64_t stagedBytes = staged->Layout().frames * staged->Layout().channels * 2;
    return EncodeSource(*staged, output, AfterStaging(progress, stagedBytes), config);
}
