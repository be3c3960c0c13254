#include "SndFile.h"

#include "support/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>

namespace {
// A failed open leaves its reason in libsndfile's one global error text, so
// two files refused at once (files at once, split pieces) would garble or
// swap each other's reasons.
std::mutex OpenMutex;
} // namespace

SndFile::SndFile(const std::string& path) : file_(OpenRegularFile(path, error_)), path_(path)
{
    if (!file_.valid())
        return;
    // libsndfile closes the descriptor of a file it refuses even when told
    // not to; closing ours again could close a file another thread has just
    // opened under the same number. So it gets a copy of its own to close.
    const int copy = ::fcntl(file_.get(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        error_ = std::strerror(errno);
        file_.close();
        return;
    }
    const std::lock_guard lock(OpenMutex);
    handle_ = sf_open_fd(copy, SFM_READ, &info_, SF_TRUE);
    if (!handle_) {
        error_ = sf_strerror(nullptr);
        file_.close();
    }
}

SndFile& SndFile::operator=(SndFile&& other) noexcept
{
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
        info_ = other.info_;
        file_ = std::move(other.file_);
        error_ = std::move(other.error_);
        path_ = std::move(other.path_);
    }
    return *this;
}

void SndFile::Close()
{
    if (handle_)
        sf_close(std::exchange(handle_, nullptr));
    file_.close();
}
