// The media module's one exported symbol: its table of calls.
#include "FfmpegSource.h"
#include "MediaEntries.h"

extern "C" __attribute__((visibility("default"))) const MediaEntries* zota_media_entries()
{
    static constexpr MediaEntries entries{
        MediaEntriesVersion, sizeof(MediaEntries), sizeof(SourceTags), sizeof(OpenedSource),
        &media::OpenFfmpegSource, &media::ReadSourceTags, &media::WriteMp3Tags, &media::AddTagEntriesInPlace,
        &media::CompareMp3Tags,
    };
    return &entries;
}
