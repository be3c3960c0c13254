// Owner of one libsndfile read handle, opened only on a regular file.
#pragma once

#include "platform/io/UniqueFd.h"

#include <sndfile.h>

#include <string>
#include <utility>

class SndFile {
public:
    SndFile() = default;
    // Opens path for reading; check with IsOpen(), and Error() for why not. A
    // FIFO, device or socket is refused before libsndfile sees it: opening
    // one for reading could block for ever.
    explicit SndFile(const std::string& path);
    SndFile(const SndFile&) = delete;
    SndFile& operator=(const SndFile&) = delete;
    SndFile(SndFile&& other) noexcept
        : info_(other.info_), handle_(std::exchange(other.handle_, nullptr)),
          error_(std::move(other.error_)), file_(std::move(other.file_)),
          path_(std::move(other.path_))
    {
    }
    SndFile& operator=(SndFile&& other) noexcept;
    ~SndFile() { Close(); }

    bool IsOpen() const { return handle_ != nullptr; }
    SNDFILE* Handle() const { return handle_; }
    const SF_INFO& Info() const { return info_; }
    // The file libsndfile reads, for checks of our own; read it with pread only.
    int Fd() const { return file_.get(); }
    // Why the open failed, in words; empty when it did not.
    const std::string& Error() const { return error_; }
    const std::string& Path() const { return path_; }

    void Close();

private:
    // Declared before file_: the constructor's open fills error_ first.
    SF_INFO info_{};
    SNDFILE* handle_ = nullptr;
    std::string error_;
    UniqueFd file_; // for our own checks; libsndfile reads and closes a copy
    std::string path_;
};
