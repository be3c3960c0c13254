/*
 * Gives each Sandbox a new directory with a tmp folder inside, then redirects TMPDIR, the log and
 * the question handler for the life of the object. These settings belong to the whole process, so
 * two live Sandboxes would disturb each other. Log and the counting helpers read files and
 * descriptors back to show what the tested code left behind.
 */
#include "WmaTestSupport.h"

#include "Debug.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace wmatest {

Sandbox::Sandbox()
{
    // mkdtemp replaces the six X's in place, so it needs a writable string.
    std::string pattern = (fs::temp_directory_path() / "wmastaging-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    temp_ = root_ + "/tmp";
    fs::create_directory(temp_);
    if (const char* old = std::getenv("TMPDIR")) {
        hadTmpdir_ = true;
        oldTmpdir_ = old;
    }
    ::setenv("TMPDIR", temp_.c_str(), 1);
    SetLogDirectory(root_);
    SetQuestionHandler([this](const std::string&, const std::string&, QuestionIcon) {
        ++questions_;
        return true;
    });
}

Sandbox::~Sandbox()
{
    // The handler captures this, so it has to go before the object does.
    SetQuestionHandler({});
    SetLogDirectory({});
    if (hadTmpdir_)
        ::setenv("TMPDIR", oldTmpdir_.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

std::string Sandbox::Log() const
{
    std::ifstream in(root_ + "/zota.log", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int Sandbox::ZotaFiles() const
{
    int count = 0;
    for (const auto& entry : fs::directory_iterator(temp_))
        if (entry.path().filename().string().rfind("zota", 0) == 0)
            ++count;
    return count;
}

Fd::~Fd()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int OpenOutput(const std::string& path)
{
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

long long FileSize(int fd)
{
    struct stat st{};
    // -1 marks a failed fstat, since 0 is a valid size.
    return ::fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

int DeletedFilesOpenIn(const std::string& folder)
{
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = fs::read_symlink(entry.path(), error).string();
        // Linux adds the ten characters " (deleted)" to the link of an unlinked file, so with
        // folder /a the target "/a/zota1 (deleted)" counts.
        if (!error && target.rfind(folder + "/zota", 0) == 0 &&
            target.size() > 10 && target.compare(target.size() - 10, 10, " (deleted)") == 0)
            ++count;
    }
    return count;
}

} // namespace wmatest
