/*
 * Reads a media container packet by packet and hands out samples, either as packets or, for audio,
 * as decoded PCM cut to a time window. OpenStream builds the demuxer, the decoders and one state
 * per stream; each GetNextSample then loops through waiting decoder frames, the next packet and,
 * at the end, the decoders' last frames until one sample is ready. The steps share the packet, the
 * sample buffer, the window and the stream states. The selection and range calls need an open
 * file, and setting a range goes back to the first packet if anything has been read.
 */
#include "SyncReader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "Attributes.h"
#include "MediaProps.h"
#include "StreamConfig.h"
#include "platform/com/Guarded.h"

namespace {

// Times handed to callers count 100 ns units, 10,000,000 to the second; the literal 10000000 in
// the rescaling calls below is the same scale.
constexpr AVRational hundredNanoseconds{1, 10000000};

GUID typeOf(const AVStream& stream)
{
    switch (stream.codecpar->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        return WMMEDIATYPE_Audio;
    case AVMEDIA_TYPE_VIDEO:
        return WMMEDIATYPE_Video;
    default:
        return WMMEDIATYPE_Other;
    }
}

// Converts a stream time to 100 ns units: 1500 in a 1/1000 time base becomes 15,000,000. Missing
// and negative times become 0, since the unsigned result could not hold them.
uint64_t toUnits(int64_t value, AVRational timeBase)
{
    if (value == AV_NOPTS_VALUE || value <= 0)
        return 0;
    return static_cast<uint64_t>(av_rescale_q(value, timeBase, hundredNanoseconds));
}

} // namespace

ComPtr<SyncReader> SyncReader::Create()
{
    return ComPtr<SyncReader>::attach(new SyncReader);
}

SyncReader::SyncReader() : packet_(av_packet_alloc())
{
    // A constructor has no HRESULT to return, so a failed allocation has to throw. This one packet
    // is refilled by every read.
    if (!packet_)
        throw std::bad_alloc();
}

SyncReader::~SyncReader() = default;

HRESULT SyncReader::QueryInterface(const IID& iid, void** object)
{
    // The cast matters: each interface is a different base with its own address. IUnknown goes
    // through IWMSyncReader every time, because COM compares objects by their IUnknown pointer.
    IUnknown* found = nullptr;
    if (iid == IID_IUnknown || iid == IID_IWMSyncReader)
        found = static_cast<IWMSyncReader*>(this);
    else if (iid == IID_IWMProfile)
        found = static_cast<IWMProfile*>(this);
    else if (iid == IID_IWMHeaderInfo)
        found = static_cast<IWMHeaderInfo*>(this);
    return ProvideInterface(found, object);
}

uint32_t SyncReader::AddRef()
{
    return refs_.increment();
}

uint32_t SyncReader::Release()
{
    return refs_.release(this);
}

HRESULT SyncReader::OpenStream(IStream* stream)
{
    if (stream == nullptr)
        return E_POINTER;
    // A second open replaces the first file.
    Close();
    // Kept for as long as the file is open, because setting a range may reopen the container from
    // it.
    stream_ = ComPtr<IStream>(stream);
    const HRESULT hr = GuardedHResult([&] { return OpenContainer(); });
    // Leaves the reader closed rather than half open, so later calls answer WMV_E_NOT_OPEN.
    if (Failed(hr))
        Close();
    return hr;
}

HRESULT SyncReader::Close()
{
    // The demuxer was opened on a plain pointer to the stream, so it goes before stream_ lets go
    // of its reference.
    demuxer_.reset();
    // An empty streams_ is also how OpenContainer tells a first opening from a reopening, and only
    // a first opening sets the default selections.
    streams_.clear();
    stream_.reset();
    buffer_.reset();
    windowStart_ = 0;
    windowEnd_ = openEnded;
    byFrame_ = false;
    fresh_ = true;
    return S_OK;
}

// (Re)opens the container at its start; selections and read modes stay.
HRESULT SyncReader::OpenContainer()
{
    // Decoders carry state from the old read position, so they are dropped with the demuxer and
    // made anew below.
    for (StreamState& state : streams_)
        state.decoder.reset();
    demuxer_.reset();
    HRESULT hr = Demuxer::Open(stream_.get(), demuxer_);
    if (Failed(hr))
        return hr;
    const AVFormatContext& format = *demuxer_->Context();
    if (streams_.empty()) {
        streams_.resize(format.nb_streams);
        for (unsigned i = 0; i < format.nb_streams; ++i) {
            // With audio as streams 1 and 2 and video as stream 3, the loop below switches off
            // stream 1 and leaves 2 and 3 on. Streams of other types all stay on.
            streams_[i].type = typeOf(*format.streams[i]);
            // Of several audio (or video) streams only the last is on at first,
            // so one read never mixes two streams of a kind.
            for (unsigned earlier = 0; earlier < i; ++earlier)
                if (streams_[earlier].type == streams_[i].type &&
                    !(streams_[i].type == WMMEDIATYPE_Other))
                    streams_[earlier].selection = WMT_OFF;
        }
    } else if (streams_.size() != format.nb_streams) {
        // The kept selections go by position, so they cannot be matched to a different number of
        // streams.
        return WMV_E_INVALID_DATA;
    }
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        StreamState& state = streams_[i];
        const AVStream& stream = *format.streams[i];
        // An audio codec without support leaves decoder null and decoderFailure at S_OK;
        // RoutePacket then reports WMV_E_UNSUPPORTED_CODEC when a packet has to be decoded.
        if (stream.codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
            AudioDecoder::Supports(stream.codecpar->codec_id)) {
            hr = AudioDecoder::Create(stream, state.decoder);
            // Lack of memory says nothing about the file, so it fails the opening instead of being
            // stored for the stream.
            if (hr == E_OUTOFMEMORY)
                return hr;
            // Kept for the read: the file opens, and its other streams stay readable.
            state.decoderFailure = Failed(hr) ? hr : S_OK;
        }
        state.nextSample = 0;
        state.largestFrame = 0;
        state.firstPts = AV_NOPTS_VALUE;
        state.framesSeen = 0;
        state.ended = false;
    }
    // Reached only on success: when a reopening fails, fresh_ stays false and the next range call
    // tries again.
    fresh_ = true;
    draining_ = false;
    drainNext_ = 0;
    pending_ = -1;
    return S_OK;
}

// Back to the first packet. Reads after a start point decode from the
// beginning and drop what lies before the window: exact to the sample, at the
// cost of decoding the skipped part (fast for audio of this kind).
HRESULT SyncReader::Restart()
{
    return fresh_ ? S_OK : OpenContainer();
}

HRESULT SyncReader::SetRange(uint64_t start, int64_t duration)
{
    if (!stream_)
        return WMV_E_NOT_OPEN;
    if (duration < 0)
        return E_INVALIDARG;
    const HRESULT hr = GuardedHResult([&] { return Restart(); });
    if (Failed(hr))
        return hr;
    // The window changes only after the restart has worked. The end is exclusive: start 10,000,000
    // with duration 5,000,000 reads from 1 s up to, but not including, 1.5 s. A duration of 0
    // reads to the end of the file.
    byFrame_ = false;
    windowStart_ = start;
    windowEnd_ = duration == 0 ? openEnded : start + static_cast<uint64_t>(duration);
    return S_OK;
}

HRESULT SyncReader::SetRangeByFrame(uint16_t streamNumber, uint64_t firstFrame,
                                    int64_t frameCount)
{
    if (!stream_)
        return WMV_E_NOT_OPEN;
    const StreamState* state = StreamByNumber(streamNumber);
    // A frame is counted as one packet of the stream, and only video streams can set the window
    // this way.
    if (state == nullptr || !(state->type == WMMEDIATYPE_Video) || frameCount < 0)
        return E_INVALIDARG;
    const HRESULT hr = GuardedHResult([&] { return Restart(); });
    if (Failed(hr))
        return hr;
    byFrame_ = true;
    frameStream_ = static_cast<size_t>(streamNumber - 1);
    firstFrame_ = firstFrame;
    frameCount_ = static_cast<uint64_t>(frameCount);
    // The largest value keeps every other stream waiting: packet times lie below it, and
    // TakeDecodedFrame tests for it explicitly.
    windowStart_ = openEnded; // opens at the first frame
    windowEnd_ = openEnded;
    return S_OK;
}

// Stream numbers start at 1 and indexes at 0. Null means a bad number or no open file, which
// callers tell apart by streams_.empty(). The pointer stays valid until Close, since a reopening
// does not resize the vector.
SyncReader::StreamState* SyncReader::StreamByNumber(uint16_t number)
{
    if (number == 0 || number > streams_.size())
        return nullptr;
    return &streams_[number - 1];
}

bool SyncReader::EveryStreamEnded() const
{
    for (size_t i = 0; i < streams_.size(); ++i) {
        const StreamState& state = streams_[i];
        // The stream that sets a frame window counts even when it is switched off: its packets
        // must still be read to find where the window opens and closes.
        const bool setsWindow = byFrame_ && i == frameStream_;
        if (!state.ended && (state.selection != WMT_OFF || setsWindow))
            return false;
    }
    return true;
}

uint64_t SyncReader::PacketTime(size_t index) const
{
    const AVStream& stream = *demuxer_->Context()->streams[index];
    // Some packets carry only a decoding time, which then stands in for the presentation time.
    const int64_t pts = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
    return toUnits(pts, stream.time_base);
}

void SyncReader::Hand(size_t index, uint64_t time, uint64_t duration, uint32_t flags,
                      const Delivery& out)
{
    // This reference belongs to the caller. Until it is released the buffer counts as shared, and
    // the next sample goes into a new one. The other results are optional, so null pointers are
    // passed over.
    buffer_->AddRef();
    *out.sample = buffer_.get();
    if (out.time)
        *out.time = time;
    if (out.duration)
        *out.duration = duration;
    if (out.flags)
        *out.flags = flags;
    if (out.outputNumber)
        *out.outputNumber = static_cast<uint32_t>(index);
    if (out.streamNumber)
        *out.streamNumber = static_cast<uint16_t>(index + 1);
}

// Delivers at most one decoded frame: S_OK means a sample was handed out, S_FALSE that the decoder
// has no frame ready or the window is over. Frames wholly before the window are dropped inside the
// loop.
HRESULT SyncReader::TakeDecodedFrame(size_t index, const Delivery& out)
{
    StreamState& state = streams_[index];
    AudioDecoder& decoder = *state.decoder;
    for (;;) {
        const HRESULT hr = decoder.Receive();
        if (hr != S_OK)
            return hr;
        // The output format block describes the header's layout; PCM of
        // another layout would be read as noise.
        const AVCodecParameters& header = *demuxer_->Context()->streams[index]->codecpar;
        if (decoder.Channels() != header.ch_layout.nb_channels ||
            decoder.FrameRate() != header.sample_rate)
            return WMV_E_INVALID_DATA;
        const int64_t count = decoder.Samples();
        const int64_t rate = decoder.Rate();
        // Positions come from counting decoded samples, not from packet times. The count must
        // advance before any frame is dropped, or every later cut and time would shift.
        const int64_t first = state.nextSample;
        state.nextSample += count;
        state.largestFrame = std::max(state.largestFrame, count);
        if (windowStart_ == openEnded)
            continue; // by frame, before the first frame
        const int64_t windowFirst = av_rescale(static_cast<int64_t>(windowStart_), rate, 10000000);
        const int64_t windowLast = windowEnd_ == openEnded
                                       ? std::numeric_limits<int64_t>::max()
                                       : av_rescale(static_cast<int64_t>(windowEnd_), rate, 10000000);
        // This frame starts at or after the window's end and so will the later ones; ended makes
        // RoutePacket pass over the stream's remaining packets.
        if (first >= windowLast) {
            state.ended = true;
            return S_FALSE;
        }
        // At 44,100 Hz with a window from 1 s, windowFirst is 44,100. A 2,048-sample frame
        // starting at 43,008 ends at 45,056, so its first 1,092 samples are cut and 956 remain,
        // handed out with time 10,000,000.
        const int64_t from = std::max(first, windowFirst);
        const int64_t to = std::min(first + count, windowLast);
        if (from >= to)
            continue;

        // Two bytes for each channel's sample: stereo gives 4, so the 1,092 samples cut above are
        // 4,368 bytes.
        const size_t blockAlign = static_cast<size_t>(decoder.Channels()) * 2;
        if (!buffer_ || buffer_->Shared())
            buffer_ = SampleBuffer::Create();
        // Convert is given only an address, so there must be room for the whole frame; the cut
        // comes afterwards.
        uint8_t* data = buffer_->Prepare(static_cast<size_t>(count) * blockAlign);
        const HRESULT converted = decoder.Convert(data);
        if (Failed(converted))
            return converted;
        // Source and target may overlap, which memcpy does not allow. A cut at the back needs no
        // move, only the shorter length set below.
        if (from > first)
            std::memmove(data, data + static_cast<size_t>(from - first) * blockAlign,
                         static_cast<size_t>(to - from) * blockAlign);
        buffer_->SetLength(static_cast<uint32_t>(static_cast<size_t>(to - from) * blockAlign));
        Hand(index, static_cast<uint64_t>(av_rescale(from, 10000000, rate)),
             static_cast<uint64_t>(av_rescale(to - from, 10000000, rate)), WM_SF_CLEANPOINT, out);
        return S_OK;
    }
}

// WMA 1 and 2: decoders whose lag we have measured on files, so a gap beyond
// it shows. The other WMA decoders hold frames back by amounts we have no
// files to measure; only their decode errors count.
bool SyncReader::Timed(size_t index) const
{
    const AVCodecID codec = demuxer_->Context()->streams[index]->codecpar->codec_id;
    return codec == AV_CODEC_ID_WMAV1 || codec == AV_CODEC_ID_WMAV2;
}

// The demuxer passes over damaged packets without a word. A packet that
// starts further after the audio decoded so far than the decoder can lag
// means audio went missing before it.
HRESULT SyncReader::CheckPace(size_t index)
{
    StreamState& state = streams_[index];
    const int64_t pts = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
    // Without a time, or with a codec whose lag is not known, there is nothing to compare.
    if (!Timed(index) || pts == AV_NOPTS_VALUE)
        return S_OK;
    if (state.firstPts == AV_NOPTS_VALUE) {
        state.firstPts = pts;
        return S_OK;
    }
    if (state.largestFrame == 0 || pts <= state.firstPts)
        return S_OK; // nothing decoded yet to measure a frame by, or no step forward
    const int64_t rate = state.decoder->Rate();
    // The decoder drops its first frame and holds one back; a bit reservoir
    // may hold back one more. 2 ms cover the container's millisecond steps.
    const int64_t reach = av_rescale(state.nextSample + 3 * state.largestFrame, 10000000, rate) +
                          20000;
    const AVRational timeBase = demuxer_->Context()->streams[index]->time_base;
    // Unsigned: damaged times may lie far apart.
    const uint64_t since = static_cast<uint64_t>(pts) - static_cast<uint64_t>(state.firstPts);
    const auto limit = static_cast<uint64_t>(av_rescale_q(reach, hundredNanoseconds, timeBase));
    return since > limit ? WMV_E_INVALID_DATA : S_OK;
}

// At the end of an audio-only file the decoded audio must reach the duration
// its header announces, less the first frame that the decoder drops: a
// damaged packet near the end, or a single one anywhere, is passed over as
// silently as any other. Half a frame more covers the container's rounding.
HRESULT SyncReader::CheckEnd(size_t index) const
{
    const AVFormatContext& format = *demuxer_->Context();
    const AVStream& stream = *format.streams[index];
    const StreamState& state = streams_[index];
    if (!Timed(index) || stream.duration == AV_NOPTS_VALUE || stream.duration <= 0)
        return S_OK;
    for (unsigned i = 0; i < format.nb_streams; ++i)
        if (format.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            return S_OK; // the audio may rightly end before the video
    // A header duration of 10,000 ms at 44,100 Hz announces 441,000 samples. With frames of 2,048
    // the allowance is 3,072, so fewer than 437,928 decoded samples count as missing audio.
    const int64_t announced =
        av_rescale_q(stream.duration, stream.time_base, AVRational{1, state.decoder->Rate()});
    return state.nextSample + state.largestFrame * 3 / 2 < announced ? WMV_E_INVALID_DATA : S_OK;
}

HRESULT SyncReader::DeliverPacket(size_t index, uint64_t time, const Delivery& out)
{
    // Makes a new buffer only while a caller still holds the last one; otherwise its storage is
    // overwritten.
    if (!buffer_ || buffer_->Shared())
        buffer_ = SampleBuffer::Create();
    const auto size = static_cast<size_t>(packet_->size);
    uint8_t* data = buffer_->Prepare(size);
    // The bytes are copied because the next read refills packet_. An empty packet may have no data
    // pointer, which memcpy must not be given even for zero bytes.
    if (size > 0)
        std::memcpy(data, packet_->data, size);
    const AVStream& stream = *demuxer_->Context()->streams[index];
    const uint32_t flags = (packet_->flags & AV_PKT_FLAG_KEY) ? WM_SF_CLEANPOINT : 0;
    Hand(index, time, toUnits(packet_->duration, stream.time_base), flags, out);
    return S_OK;
}

HRESULT SyncReader::GetNextSample(uint16_t streamNumber, INSSBuffer** sample,
                                  uint64_t* sampleTime, uint64_t* duration, uint32_t* flags,
                                  uint32_t* outputNumber, uint16_t* sampleStreamNumber)
{
    const HRESULT hr = Fetch(streamNumber, sample, sampleTime, duration, flags, outputNumber,
                             sampleStreamNumber);
    // Data cut off inside a packet fails the decoder; the cut is the cause to report.
    return hr == WMV_E_INVALID_DATA && demuxer_ && demuxer_->Truncated() ? WMV_E_TRUNCATED : hr;
}

// Runs the steps until one of them delivers, fails or reaches the end. A read for one stream does
// not keep the packets of others that it meets on the way, so they cannot be fetched later without
// going back.
HRESULT SyncReader::Fetch(uint16_t streamNumber, INSSBuffer** sample, uint64_t* sampleTime,
                          uint64_t* duration, uint32_t* flags, uint32_t* outputNumber,
                          uint16_t* sampleStreamNumber)
{
    if (sample == nullptr)
        return E_POINTER;
    *sample = nullptr;
    if (!demuxer_)
        return WMV_E_NOT_OPEN;
    if (streamNumber != 0 && StreamByNumber(streamNumber) == nullptr)
        return E_INVALIDARG;
    const Delivery out{sample, sampleTime, duration, flags, outputNumber, sampleStreamNumber};
    return GuardedHResult([&]() -> HRESULT {
        // Each step answers S_FALSE when the next one has to go on.
        for (;;) {
            // Waiting frames come first, since one packet can decode to several frames and the
            // decoder should be emptied before it gets more.
            HRESULT hr = DeliverPending(out);
            if (hr != S_FALSE)
                return hr;
            hr = draining_ ? DrainDecoders(streamNumber) : RoutePacket(streamNumber, out);
            if (hr != S_FALSE)
                return hr;
        }
    });
}

bool SyncReader::Wanted(size_t index, uint16_t streamNumber)
{
    return streamNumber == 0 || index + 1 == streamNumber;
}

HRESULT SyncReader::DeliverPending(const Delivery& out)
{
    if (pending_ < 0)
        return S_FALSE;
    const HRESULT hr = TakeDecodedFrame(static_cast<size_t>(pending_), out);
    // After a delivered frame pending_ stays set, so the next call asks the same decoder again
    // before reading on.
    if (hr == S_OK || Failed(hr))
        return hr;
    pending_ = -1;
    return S_FALSE;
}

// End of the container: empty each active decoder in turn, then check that
// every stream reached the length its header announced.
HRESULT SyncReader::DrainDecoders(uint16_t streamNumber)
{
    auto active = [&](size_t index) {
        // Streams that stopped at the window's end are left out: they need no draining, and their
        // audio rightly falls short of the header's duration.
        const StreamState& state = streams_[index];
        return state.decoder && !state.compressed && state.selection != WMT_OFF && !state.ended &&
               Wanted(index, streamNumber);
    };
    while (drainNext_ < streams_.size()) {
        // Advanced before the send, so each decoder is told only once that its input is over. A
        // repeated call after the end finds no stream left here and goes straight to the checks.
        const size_t index = drainNext_++;
        if (active(index)) {
            const HRESULT hr = streams_[index].decoder->Send(nullptr);
            if (Failed(hr))
                return hr;
            // S_FALSE sends Fetch back to DeliverPending, which takes this decoder's held frames
            // before the next decoder is drained.
            pending_ = static_cast<ptrdiff_t>(index);
            return S_FALSE;
        }
    }
    // Tested before the lengths, because a cut file would also come out too short and the cut is
    // the better answer. The length check has to wait for all the draining, which still adds to
    // nextSample.
    if (demuxer_->Truncated())
        return WMV_E_TRUNCATED;
    for (size_t index = 0; index < streams_.size(); ++index) {
        if (active(index)) {
            const HRESULT hr = CheckEnd(index);
            if (Failed(hr))
                return hr;
        }
    }
    return NS_E_NO_MORE_SAMPLES;
}

// Reads one packet and delivers it, hands it to its decoder, or passes over it.
HRESULT SyncReader::RoutePacket(uint16_t streamNumber, const Delivery& out)
{
    // Stops a short window from reading the rest of the file once no stream can deliver any more.
    if (EveryStreamEnded())
        return NS_E_NO_MORE_SAMPLES;
    const HRESULT hr = demuxer_->ReadPacket(packet_.get());
    if (hr == NS_E_NO_MORE_SAMPLES) {
        draining_ = true;
        drainNext_ = 0;
        return S_FALSE;
    }
    if (Failed(hr))
        return hr;
    // From here the demuxer has moved on, so the next range call has to reopen the container, even
    // if this packet is passed over.
    fresh_ = false;

    const auto index = static_cast<size_t>(packet_->stream_index);
    // streams_ is sized at opening, so a packet of a stream that turned up later has no state to
    // go with.
    if (index >= streams_.size())
        return S_FALSE;
    StreamState& state = streams_[index];
    if (state.ended)
        return S_FALSE;
    const uint64_t time = PacketTime(index);
    const bool wanted = Wanted(index, streamNumber);

    if (byFrame_ && index == frameStream_) {
        // Counted even when not read: the frames set the window for the
        // other streams.
        const uint64_t frame = state.framesSeen++;
        // With firstFrame_ 10 and frameCount_ 5, frame 10 opens the window at its time, frames 10
        // to 14 can be delivered, and frame 15 closes the window and ends the stream. A count of 0
        // sets no end.
        if (frame < firstFrame_)
            return S_FALSE;
        if (frame == firstFrame_)
            windowStart_ = time;
        if (frameCount_ != 0 && frame - firstFrame_ >= frameCount_) {
            windowEnd_ = std::min(windowEnd_, time);
            state.ended = true;
            return S_FALSE;
        }
        if (state.selection == WMT_OFF || !wanted)
            return S_FALSE;
        return DeliverPacket(index, time, out);
    }
    if (state.selection == WMT_OFF)
        return S_FALSE;
    if (state.selection == WMT_CLEANPOINT_ONLY && !(packet_->flags & AV_PKT_FLAG_KEY))
        return S_FALSE;

    // Only audio is ever decoded; other streams, and audio read compressed, go out as whole
    // packets further down.
    if (state.type == WMMEDIATYPE_Audio && !state.compressed) {
        // The stored reason wins; without one, the codec has no decoder here.
        if (!state.decoder)
            return Failed(state.decoderFailure) ? state.decoderFailure : WMV_E_UNSUPPORTED_CODEC;
        // Must come before the send: the check compares this packet's start with the audio decoded
        // from earlier packets.
        const HRESULT paced = CheckPace(index);
        if (Failed(paced))
            return paced;
        // Every packet goes through the decoder so the sample count stays
        // right; the window trims its frames.
        const HRESULT sent = state.decoder->Send(packet_.get());
        if (Failed(sent))
            return sent;
        if (wanted) {
            pending_ = static_cast<ptrdiff_t>(index);
            return S_FALSE;
        }
        // Nobody asked for this stream, but its frames still have to be taken out and counted, or
        // a later read of it would get wrong times.
        for (HRESULT got = state.decoder->Receive(); got != S_FALSE;
             got = state.decoder->Receive()) {
            if (Failed(got))
                return got;
            state.nextSample += state.decoder->Samples();
            state.largestFrame = std::max<int64_t>(state.largestFrame, state.decoder->Samples());
        }
        return S_FALSE;
    }

    // Packets are not trimmed: one that starts before the window is dropped whole, even if it
    // reaches into it. One that starts exactly at windowStart_ is kept, and one at windowEnd_ is
    // not.
    if (time < windowStart_ || !wanted)
        return S_FALSE;
    if (time >= windowEnd_) {
        state.ended = true;
        return S_FALSE;
    }
    return DeliverPacket(index, time, out);
}

HRESULT SyncReader::SetStreamsSelected(uint16_t count, const uint16_t* streamNumbers,
                                       const WMT_STREAM_SELECTION* selections)
{
    if (streamNumbers == nullptr || selections == nullptr)
        return E_POINTER;
    if (streams_.empty())
        return WMV_E_NOT_OPEN;
    // All entries are checked before the first is applied, so a bad number or value leaves every
    // selection as it was. If a number appears twice, the later entry wins.
    for (uint16_t i = 0; i < count; ++i) {
        if (StreamByNumber(streamNumbers[i]) == nullptr ||
            (selections[i] != WMT_OFF && selections[i] != WMT_ON &&
             selections[i] != WMT_CLEANPOINT_ONLY))
            return E_INVALIDARG;
    }
    for (uint16_t i = 0; i < count; ++i)
        StreamByNumber(streamNumbers[i])->selection = selections[i];
    return S_OK;
}

HRESULT SyncReader::GetStreamSelected(uint16_t streamNumber, WMT_STREAM_SELECTION* selection)
{
    if (selection == nullptr)
        return E_POINTER;
    const StreamState* state = StreamByNumber(streamNumber);
    if (state == nullptr)
        return streams_.empty() ? WMV_E_NOT_OPEN : E_INVALIDARG;
    *selection = state->selection;
    return S_OK;
}

HRESULT SyncReader::SetReadStreamSamples(uint16_t streamNumber, int32_t compressed)
{
    StreamState* state = StreamByNumber(streamNumber);
    if (state == nullptr)
        return streams_.empty() ? WMV_E_NOT_OPEN : E_INVALIDARG;
    // Looked at for each packet, so a change takes effect without reopening. For streams other
    // than audio it is stored but changes nothing in what is read.
    state->compressed = compressed != 0;
    return S_OK;
}

HRESULT SyncReader::GetReadStreamSamples(uint16_t streamNumber, int32_t* compressed)
{
    if (compressed == nullptr)
        return E_POINTER;
    const StreamState* state = StreamByNumber(streamNumber);
    if (state == nullptr)
        return streams_.empty() ? WMV_E_NOT_OPEN : E_INVALIDARG;
    *compressed = state->compressed ? 1 : 0;
    return S_OK;
}

HRESULT SyncReader::GetOutputCount(uint32_t* outputs)
{
    if (outputs == nullptr)
        return E_POINTER;
    if (!demuxer_)
        return WMV_E_NOT_OPEN;
    *outputs = static_cast<uint32_t>(streams_.size());
    return S_OK;
}

HRESULT SyncReader::GetOutputProps(uint32_t outputNumber, IWMOutputMediaProps** props)
{
    if (props == nullptr)
        return E_POINTER;
    *props = nullptr;
    if (!demuxer_)
        return WMV_E_NOT_OPEN;
    if (outputNumber >= streams_.size())
        return E_INVALIDARG;
    return GuardedHResult([&] {
        const AVStream& stream = *demuxer_->Context()->streams[outputNumber];
        // Goes by whether a decoder exists, not by the compressed setting, so switching that
        // setting does not change the answer.
        const bool decoded = streams_[outputNumber].decoder != nullptr;
        *props = MediaProps::ForStream(stream, decoded).detach();
        return S_OK;
    });
}

HRESULT SyncReader::GetOutputNumberForStream(uint16_t streamNumber, uint32_t* outputNumber)
{
    if (outputNumber == nullptr)
        return E_POINTER;
    // Each stream has exactly one output: stream 1 is output 0, stream 2 is output 1.
    if (StreamByNumber(streamNumber) == nullptr)
        return streams_.empty() ? WMV_E_NOT_OPEN : E_INVALIDARG;
    *outputNumber = streamNumber - 1u;
    return S_OK;
}

HRESULT SyncReader::GetStreamNumberForOutput(uint32_t outputNumber, uint16_t* streamNumber)
{
    if (streamNumber == nullptr)
        return E_POINTER;
    if (streams_.empty())
        return WMV_E_NOT_OPEN;
    if (outputNumber >= streams_.size())
        return E_INVALIDARG;
    *streamNumber = static_cast<uint16_t>(outputNumber + 1);
    return S_OK;
}

HRESULT SyncReader::GetStreamCount(uint32_t* count)
{
    if (count == nullptr)
        return E_POINTER;
    if (!demuxer_)
        return WMV_E_NOT_OPEN;
    *count = static_cast<uint32_t>(streams_.size());
    return S_OK;
}

HRESULT SyncReader::GetStream(uint32_t index, IWMStreamConfig** config)
{
    if (config == nullptr)
        return E_POINTER;
    *config = nullptr;
    if (!demuxer_)
        return WMV_E_NOT_OPEN;
    if (index >= streams_.size())
        return E_INVALIDARG;
    return GuardedHResult([&] {
        const AVStream& stream = *demuxer_->Context()->streams[index];
        // A negative rate would turn into a huge unsigned number, so it is reported as 0.
        const auto bitrate = static_cast<uint32_t>(std::max<int64_t>(stream.codecpar->bit_rate, 0));
        *config = StreamConfig::Create(static_cast<uint16_t>(index + 1), streams_[index].type,
                                       bitrate)
                      .detach();
        return S_OK;
    });
}

// A null value asks only for type and size, so a caller can call once to learn the size and again
// to fetch the bytes. On entry length holds the room in value, on return the attribute's size in
// bytes.
HRESULT SyncReader::GetAttributeByName(uint16_t* streamNumber, const char16_t* name,
                                       WMT_ATTR_DATATYPE* type, uint8_t* value,
                                       uint16_t* length)
{
    if (streamNumber == nullptr || name == nullptr || type == nullptr || length == nullptr)
        return E_POINTER;
    if (!demuxer_)
        return WMV_E_NOT_OPEN;
    if (*streamNumber != 0)
        return ASF_E_NOTFOUND; // only the whole file's attributes are kept
    return GuardedHResult([&] {
        const std::optional<AttributeValue> found =
            FindFileAttribute(*demuxer_->Context(), std::u16string_view(name));
        if (!found)
            return ASF_E_NOTFOUND;
        const auto size = static_cast<uint16_t>(found->bytes.size());
        *type = found->type;
        if (value != nullptr) {
            // An 8-byte attribute with room for 4 copies nothing, sets length to 8 and fails; type
            // has been filled in by then.
            if (*length < size) {
                *length = size;
                return ASF_E_BUFFERTOOSMALL;
            }
            std::memcpy(value, found->bytes.data(), size);
        }
        *length = size;
        return S_OK;
    });
}
