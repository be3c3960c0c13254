// A private temporary folder for harnesses whose code under test reads files by name.
#include "ScratchFolder.h"

#include "platform/io/UniqueFd.h"
#include "platform/io/WholeIo.h"

#include <fcntl.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

// Adds the text of errno to what, so it has to be called before another call changes errno. abort
// runs no destructors, so the folder stays on disk after a failure.
[[noreturn]] void Abort(const std::string& what)
{
    std::perror(what.c_str());
    std::abort();
}

} // namespace

ScratchFolder::ScratchFolder()
{
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    std::string pattern = (error ? std::filesystem::path("/tmp") : base) / "zota-fuzz-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it gets a writable, null-terminated copy and
    // pattern stays whole for the message.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp: an unpredictable name, made with mode 0700.
    if (::mkdtemp(name.data()) == nullptr)
        Abort("cannot make a scratch folder from " + pattern);
    path_ = name.data();
}

ScratchFolder::~ScratchFolder()
{
    // The overload with an error code reports a failed removal without throwing, which would end
    // the program from a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ScratchFolder::Write(const std::string& name, const uint8_t* bytes, size_t size) const
{
    const std::string path = path_ + '/' + name;
    const UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    // A short write counts as a failure too.
    if (!file.valid() || WriteAll(file.get(), bytes, size) != size)
        Abort("cannot write " + path);
    return path;
}
