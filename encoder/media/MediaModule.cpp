#include "MediaModule.h"

#include <dlfcn.h>

#include <mutex>
#include <optional>
#include <system_error>

namespace {

std::filesystem::path ExecutableFolder()
{
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe.parent_path();
}

bool Matches(const MediaEntries& e)
{
    return e.version == MediaEntriesVersion && e.entriesSize == sizeof(MediaEntries) &&
           e.tagsSize == sizeof(SourceTags) && e.openedSize == sizeof(OpenedSource) &&
           e.openFfmpegSource && e.readSourceTags && e.writeMp3Tags && e.addTagEntriesInPlace && e.compareMp3Tags;
}

} // namespace

void MediaModule::Close::operator()(void* handle) const
{
    ::dlclose(handle);
}

MediaModule::MediaModule(const std::filesystem::path& folder)
{
    const std::string prefix = std::string(MediaModuleFile) + " (the FFmpeg and TagLib readers) ";
    if (!folder.is_absolute()) {
        // dlopen would search its own path list for a bare name.
        error_ = prefix + "was not found beside the program";
        return;
    }
    const std::string file = (folder / MediaModuleFile).string();
    // NODELETE: sources and the FFmpeg libraries' process-wide state outlive
    // any one caller; the code stays mapped until the process ends.
    handle_.reset(::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
    if (!handle_) {
        const char* why = ::dlerror();
        error_ = prefix + "cannot be loaded: " + (why ? why : file);
        return;
    }
    using Get = const MediaEntries* (*)();
    const auto get = reinterpret_cast<Get>(::dlsym(handle_.get(), MediaEntriesSymbol));
    const MediaEntries* entries = get ? get() : nullptr;
    if (!entries || !Matches(*entries)) {
        error_ = prefix + "at " + file + " belongs to another build of the program";
        handle_.reset();
        return;
    }
    entries_ = entries;
}

std::filesystem::path MediaModuleFolder()
{
    const std::filesystem::path own = ExecutableFolder();
    if (own.empty())
        return {};
    const std::filesystem::path installed = (own / ZOTA_LIB_FROM_BIN).lexically_normal();
    std::error_code error;
    if (std::filesystem::is_regular_file(installed / MediaModuleFile, error))
        return installed;
    // The build tree: programs in bin/, libraries in lib/. Found in neither,
    // the installed folder is the one a failure names.
    const std::filesystem::path built = (own / ".." / "lib").lexically_normal();
    return std::filesystem::is_regular_file(built / MediaModuleFile, error) ? built : installed;
}

const MediaModule& TheMediaModule()
{
    static std::once_flag once;
    static std::optional<MediaModule> module;
    std::call_once(once, [] { module.emplace(MediaModuleFolder()); });
    return *module;
}
