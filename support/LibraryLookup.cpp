// Libraries found the way the program loads them.
#include "LibraryLookup.h"

#include "VersionText.h"

#include <dlfcn.h>
#include <link.h>

#include <filesystem>
#include <system_error>

namespace {

std::filesystem::path ExecutableDirectory()
{
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe.parent_path();
}

// The path the dynamic loader picks for name, by its own search order.
std::string LoaderPath(const std::string& name)
{
    void* handle = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (!handle)
        // Kept mapped: the program loads what it asks about right afterwards,
        // and unmapping FFmpeg-backed libraries again is neither cheap nor clean.
        handle = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle)
        return {};
    std::string path;
    link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name)
        path = map->l_name;
    ::dlclose(handle);
    return path;
}

} // namespace

std::string FindLibrary(const std::string& baseName)
{
    if (baseName.empty() || baseName.find('/') != std::string::npos)
        return {};
    const std::string fileName = "lib" + baseName + ".so";
    const auto own = ExecutableDirectory();
    if (!own.empty()) {
        // Found as a file, the installed library needs no trial dlopen, which
        // would map wmvcore and the FFmpeg libraries behind it.
        for (const auto& candidate : {own / fileName, (own / ZOTA_LIB_FROM_BIN / fileName).lexically_normal(),
                                      (own / ".." / "lib" / fileName).lexically_normal()}) {
            std::error_code error;
            if (std::filesystem::is_regular_file(candidate, error))
                return candidate.string();
        }
    }
    return LoaderPath(fileName);
}

bool HasWindowsMediaCore9()
{
    const std::string path = FindLibrary("wmvcore");
    return !path.empty() && (ReadFileVersion(path) >> 48) >= 9;
}
