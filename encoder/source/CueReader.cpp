#include "CueReader.h"

#include "CueAlbum.h"
#include "OpenSource.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace {

// What the image a track ends declares and holds beyond its audio, each
// part naming the image, added to the track's end.
void AddImageEnd(SourceEnd& into, const std::string& image, const SourceEnd& end)
{
    for (DeclaredLength declared : end.declared) {
        declared.by = image + ": " + declared.by;
        into.declared.push_back(std::move(declared));
    }
    into.bytesAfterEnd += end.bytesAfterEnd;
    if (into.unaccounted.empty() && !end.unaccounted.empty())
        into.unaccounted = image + ": " + end.unaccounted;
}

// One track: its spans of the images read one after the other, each image
// opened through its own reader as its span begins.
class TrackSource final : public AudioSource {
public:
    TrackSource(std::vector<std::string> images, std::vector<CueSpan> spans, SourceLayout layout,
                SourceUse use, bool anyPosition)
        : images_(std::move(images)), spans_(std::move(spans)), use_(use), anyPosition_(anyPosition)
    {
        layout_ = layout;
    }

    int64_t Read(int16_t* into, uint32_t frames) override
    {
        int64_t done = 0;
        while (done < int64_t(frames) && span_ < spans_.size()) {
            if (!image_ && !OpenSpan())
                return done > 0 ? done : failure_;
            const CueSpan& span = spans_[span_];
            const uint64_t want = std::min<uint64_t>(uint64_t(frames) - uint64_t(done), span.frames - inSpan_);
            const int64_t n = image_->Read(into + size_t(done) * layout_.channels, uint32_t(want));
            if (n < 0) {
                error_ = images_[span.image] + ": " + image_->Error();
                return n;
            }
            if (n == 0) {
                error_ = images_[span.image] + " ends before the track does";
                return BadAudio;
            }
            done += n;
            inSpan_ += uint64_t(n);
            if (inSpan_ == span.frames)
                CloseSpan();
        }
        return done;
    }

    std::string Error() const override { return error_; }

    std::unique_ptr<AudioSource> OpenAt(uint64_t firstFrame) const override
    {
        if (!anyPosition_)
            return nullptr;
        std::vector<CueSpan> rest;
        uint64_t skip = firstFrame;
        for (CueSpan span : spans_) {
            if (skip >= span.frames) {
                skip -= span.frames;
                continue;
            }
            span.first += skip;
            span.frames -= skip;
            skip = 0;
            rest.push_back(span);
        }
        SourceLayout layout = layout_;
        layout.frames = firstFrame < layout_.frames ? layout_.frames - firstFrame : 0;
        return std::make_unique<TrackSource>(images_, std::move(rest), layout, use_, anyPosition_);
    }
    bool ReadsFromAnyPosition() const override { return anyPosition_; }

    // The sheet gives the track's length; what the images' decoders met on
    // the way counts as for any source.
    SourceEnd End(uint64_t framesRead) const override
    {
        SourceEnd end = imageEnd_;
        // Pieces of a split encode read the images through sources of their
        // own: the image the track ends is asked here what it declares.
        if (span_ < spans_.size() && spans_.back().toImageEnd && framesRead == layout_.frames) {
            const CueSpan& last = spans_.back();
            const OpenedSource image = OpenAudioSource(images_[last.image], use_);
            if (!image.source)
                end.unaccounted = images_[last.image] + ": " + image.reason;
            else
                AddImageEnd(end, images_[last.image], image.source->End(last.first + last.frames));
        }
        end.declared.push_back({DeclaredLength::Unit::Frames, layout_.frames, framesRead, "the cue sheet"});
        end.damage = damage_;
        end.unprovable = unprovable_;
        return end;
    }

    std::vector<std::string> TakeMessages() override
    {
        if (image_)
            for (std::string& line : image_->TakeMessages())
                messages_.push_back(std::move(line));
        return std::exchange(messages_, {});
    }

private:
    bool OpenSpan()
    {
        const CueSpan& span = spans_[span_];
        const std::string& path = images_[span.image];
        OpenedSource opened = OpenAudioSource(path, use_);
        if (!opened.source) {
            error_ = path + ": " + opened.reason;
            failure_ = BadAudio;
            return false;
        }
        if (span.first > 0 && opened.source->ReadsFromAnyPosition()) {
            image_ = opened.source->OpenAt(span.first);
        } else {
            image_ = std::move(opened.source);
            // Read up to the span: the decoder cannot start anywhere else.
            std::vector<int16_t> scratch(size_t(4096) * std::max(1u, layout_.channels));
            uint64_t skipped = 0;
            while (image_ && skipped < span.first) {
                const int64_t n = image_->Read(scratch.data(), uint32_t(std::min<uint64_t>(4096, span.first - skipped)));
                if (n <= 0) {
                    error_ = path + (n < 0 ? ": " + image_->Error() : " ends before the track begins");
                    failure_ = n < 0 ? n : BadAudio;
                    image_.reset();
                    return false;
                }
                skipped += uint64_t(n);
            }
        }
        if (!image_) {
            error_ = path + ": cannot be read from the track's start";
            failure_ = ReadFailure;
            return false;
        }
        if (image_->Layout().channels != layout_.channels) {
            error_ = path + ": its channels differ from the album's";
            failure_ = BadAudio;
            image_.reset();
            return false;
        }
        inSpan_ = 0;
        return true;
    }

    void CloseSpan()
    {
        const CueSpan& span = spans_[span_];
        const SourceEnd end = image_->End(span.first + span.frames);
        // The track that ends the image answers for what the image declares
        // and holds beyond its audio, as the image alone would.
        if (span.toImageEnd)
            AddImageEnd(imageEnd_, images_[span.image], end);
        if (damage_.empty() && !end.damage.empty())
            damage_ = images_[span.image] + ": " + end.damage;
        if (unprovable_.empty() && !end.unprovable.empty())
            unprovable_ = images_[span.image] + ": " + end.unprovable;
        for (std::string& line : image_->TakeMessages())
            messages_.push_back(std::move(line));
        image_.reset();
        ++span_;
    }

    std::vector<std::string> images_;
    std::vector<CueSpan> spans_;
    SourceUse use_;
    bool anyPosition_;
    size_t span_ = 0;
    uint64_t inSpan_ = 0;
    std::unique_ptr<AudioSource> image_;
    int64_t failure_ = ReadFailure;
    std::string error_;
    SourceEnd imageEnd_; // of the image the track ends, once read to it
    std::string damage_;
    std::string unprovable_;
    std::vector<std::string> messages_;
};

bool NamesAFile(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

class CueReader final : public SourceReader {
public:
    std::string_view Name() const override { return "Cue sheet"; }
    std::vector<AudioFormat> Formats() const override
    {
        return {{"Cue sheet (the tracks of an image)", {"cue"}, FormatReader::Other, {"application/x-cue"}}};
    }
    // A file that truly has a track path's name is its own file.
    Claim Claims(const std::string& path) const override
    {
        if (HasCueExtension(path))
            return Claim::ByName;
        return ParseCueTrackPath(path) && !NamesAFile(path) ? Claim::ByName : Claim::None;
    }

    OpenedSource Open(const std::string& path, SourceUse use, const TEncodeProgressEvent&) const override
    {
        const std::optional<CueTrackRef> ref = ParseCueTrackPath(path);
        if (!ref)
            return {nullptr, "a cue sheet is the source of several tracks, each encoded on its own"};
        CueAlbumRead read = ReadCueAlbum(ref->sheet, ref->number == 0);
        if (!read.album)
            return {nullptr, read.isSheet ? read.error : ref->sheet + " holds no cue sheet"};
        const CueAlbumTrack* track = read.album->Track(ref->number);
        if (!track)
            return {nullptr, "the cue sheet has no track " + std::to_string(ref->number)};
        std::vector<std::string> images;
        for (const CueImage& image : read.album->images)
            images.push_back(image.path);
        const CueImage& first = read.album->images.front();
        // Whether the images' reader starts anywhere to the sample decides
        // whether the track's pieces may be encoded apart.
        // For an encode, a cut image fails the track here, naming the image.
        bool anyPosition = true;
        for (const CueSpan& span : track->spans) {
            OpenedSource image = OpenAudioSource(images[span.image], use);
            if (!image.source) {
                image.reason = images[span.image] + ": " + image.reason;
                if (!image.detail.empty())
                    image.detail = images[span.image] + ": " + image.detail;
                image.passedOn = false;
                return image;
            }
            anyPosition = anyPosition && image.source->ReadsFromAnyPosition();
        }
        SourceLayout layout{first.sampleRate, first.channels, track->frames, true};
        auto source = std::make_unique<TrackSource>(std::move(images), track->spans, layout, use, anyPosition);
        return {std::move(source), {}};
    }
};

} // namespace

const SourceReader& CueSheetReader()
{
    static const CueReader reader;
    return reader;
}
