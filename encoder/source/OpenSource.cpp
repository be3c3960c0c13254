#include "OpenSource.h"

#include "SndSource.h"
#include "encoder/media/FfmpegSource.h"

OpenedSource OpenAudioSource(const std::string& path, SourceUse use)
{
    const bool checkCut = use == SourceUse::Encode;
    bool refused = false;
    OpenedSource opened = OpenSndSource(path, checkCut, refused);
    if (refused) {
        bool recognised = false;
        OpenedSource other = OpenFfmpegSource(path, checkCut, recognised);
        // A file neither library knows keeps libsndfile's words for it.
        if (other.source || recognised)
            return other;
    }
    return opened;
}
