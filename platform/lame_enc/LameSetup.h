// LAME set up from the BladeEnc configuration block, shared by the stream
// interface and the split encoder so that both encode exactly alike.
#pragma once

#include "lame_enc.h"

#include <lame/lame.h>

#include <memory>

struct LameCloser {
    void operator()(lame_global_flags* flags) const { lame_close(flags); }
};
using LameHandle = std::unique_ptr<lame_global_flags, LameCloser>;

// Applies every setting of c for channels (1 or 2) and initialises the
// parameters; BE_ERR_INVALID_FORMAT_PARAMETERS for what LAME refuses.
BE_ERR ConfigureLame(lame_global_flags* lame, const BE_LHV1& c, uint32_t channels);
