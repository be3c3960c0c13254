/*
 * Turns decoded audio, tag fields or a file's raw bytes into Blake2b-256 digests that can be
 * compared for equality. Values of varying length go in through AddField, while audio and file
 * blocks are added bare, so the digest does not depend on how the reads happened to split them.
 * AudioHash and FileHash return an empty hash with a reason as soon as a step fails, so a digest
 * of half the data is not handed out.
 */
#include "ContentHash.h"

#include "encoder/source/OpenSource.h"
#include "encoder/tags/SourceTags.h"
#include "encoder/tags/TagFields.h"
#include "platform/io/RegularFd.h"
#include "platform/io/WholeIo.h"

#include <QCryptographicHash>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr QCryptographicHash::Algorithm Algorithm = QCryptographicHash::Blake2b_256;
constexpr uint32_t BlockFrames = 16384;

// A field's bytes with their length in front, so that no two sets of fields
// run together into the same stream.
void AddField(QCryptographicHash& hash, const std::string& value)
{
    // With the length in front, "ab" then "c" is hashed as 2, ab, 1, c and "a" then "bc" as 1, a,
    // 2, bc. The length is eight bytes in the machine's own byte order.
    const uint64_t length = value.size();
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(&length), sizeof length));
    hash.addData(QByteArrayView(value.data(), qsizetype(value.size())));
}

std::string Hex(const QCryptographicHash& hash)
{
    return hash.result().toHex().toStdString();
}

} // namespace

HashOutcome AudioHash(const std::string& path, const std::function<bool()>& stopped)
{
    OpenedSource opened = OpenAudioSource(path, SourceUse::Encode);
    if (!opened.source)
        return {{}, opened.reason};
    AudioSource& source = *opened.source;
    const SourceLayout& layout = source.Layout();
    QCryptographicHash hash(Algorithm);
    // Rate and channels lead the stream, as in "44100/2", so equal samples with another layout
    // give another hash.
    AddField(hash, std::to_string(layout.sampleRate) + "/" + std::to_string(layout.channels));
    std::vector<int16_t> block(size_t(BlockFrames) * std::max<uint32_t>(layout.channels, 1));
    uint64_t frames = 0;
    for (;;) {
        if (stopped && stopped())
            return {{}, "the run was stopped"};
        const int64_t got = source.Read(block.data(), BlockFrames);
        if (got < 0)
            return {{}, source.Error()};
        if (got == 0)
            break;
        frames += uint64_t(got);
        // Only what arrived is hashed, at two bytes a sample: 16384 stereo frames are 65536 bytes.
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(block.data()),
                                    qsizetype(uint64_t(got) * layout.channels * 2)));
    }
    // A read of zero frames alone does not prove a whole source; the frame count is judged too, so
    // a source cut short gives a reason instead of a hash.
    if (const Completeness verdict = JudgeSourceEnd(source.End(frames), layout.sampleRate);
        !verdict.Complete())
        return {{}, verdict.failure};
    return {Hex(hash), {}};
}

std::string TagsHash(const SourceTags& tags, const Mp3TagOptions& options)
{
    QCryptographicHash hash(Algorithm);
    AddField(hash, std::string(options.enabled ? "tags" : "none") + (options.id3v24 ? " v2.4" : " v2.3") +
                       (options.id3v1 ? " v1" : ""));
    for (const TextField& field : TextFields)
        AddField(hash, tags.*field.member);
    for (const auto& [name, value] : tags.replayGain) {
        AddField(hash, name);
        AddField(hash, value);
    }
    AddField(hash, tags.coverMime);
    AddField(hash, tags.cover);
    return Hex(hash);
}

HashOutcome FileHash(const std::string& path)
{
    struct stat info {};
    const UniqueFd file = OpenRegularFd(path.c_str(), info);
    // info starts zeroed, so a non-zero st_mode means something was found but of another kind;
    // otherwise errno holds the reason.
    if (!file.valid())
        return {{}, info.st_mode ? "it is not a regular file" : std::strerror(errno)};
    QCryptographicHash hash(Algorithm);
    std::vector<char> block(1 << 16);
    for (;;) {
        const ssize_t got = ReadAll(file.get(), block.data(), block.size());
        if (got < 0)
            return {{}, std::strerror(errno)};
        // An empty file ends here at once and still gets a hash, that of no bytes.
        if (got == 0)
            break;
        hash.addData(QByteArrayView(block.data(), got));
    }
    return {Hex(hash), {}};
}
