// Loading the media module (FFmpeg and TagLib) on first use, so that a run
// that never needs them never maps those libraries.
#pragma once

#include "MediaEntries.h"

#include <filesystem>
#include <memory>
#include <string>

class MediaModule {
public:
    // Loads libzota_media.so from folder, and from nowhere else.
    explicit MediaModule(const std::filesystem::path& folder);

    // Null when the module could not be loaded; Error() then says why.
    const MediaEntries* Entries() const { return entries_; }
    // Names the module and the cause, e.g. "libzota_media.so (the FFmpeg and
    // TagLib readers) cannot be loaded: ...".
    const std::string& Error() const { return error_; }

private:
    struct Close {
        void operator()(void* handle) const;
    };
    std::unique_ptr<void, Close> handle_;
    const MediaEntries* entries_ = nullptr;
    std::string error_;
};

// The program's own library folder as installed (bin/../lib/zota), or the
// build tree's lib/ when that is where the module lies: never the current
// folder or a path from the environment.
std::filesystem::path MediaModuleFolder();

// The process's module, loaded once, from MediaModuleFolder(), by the first
// caller on any thread.
const MediaModule& TheMediaModule();
