/*
 * Opens a file for libsndfile through a descriptor this object keeps and closes itself, and leaves
 * the cause of a failure as text.
 */
#include "SndFile.h"

#include "RegularFile.h"

SndFile::SndFile(const std::string& path) : file_(OpenRegularFile(path, error_)), path_(path)
{
    if (!file_.valid())
        return;
    handle_ = sf_open_fd(file_.get(), SFM_READ, &info_, SF_FALSE);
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
    // The handle goes before the descriptor it reads through; SF_FALSE at the open left that one
    // for us to close.
    if (handle_)
        sf_close(std::exchange(handle_, nullptr));
    file_.close();
}
