// Owner of one libsndfile read handle.
#pragma once

#include <sndfile.h>

#include <string>
#include <utility>

class SndFile {
public:
    SndFile() = default;
    // Opens path for reading; check with IsOpen(). The info is cleared first,
    // as libsndfile requires for reading.
    explicit SndFile(const std::string& path) : handle_(sf_open(path.c_str(), SFM_READ, &info_)) {}
    SndFile(const SndFile&) = delete;
    SndFile& operator=(const SndFile&) = delete;
    SndFile(SndFile&& other) noexcept
        : info_(other.info_), handle_(std::exchange(other.handle_, nullptr))
    {
    }
    SndFile& operator=(SndFile&& other) noexcept
    {
        if (this != &other) {
            Close();
            handle_ = std::exchange(other.handle_, nullptr);
            info_ = other.info_;
        }
        return *this;
    }
    ~SndFile() { Close(); }

    bool IsOpen() const { return handle_ != nullptr; }
    SNDFILE* Handle() const { return handle_; }
    const SF_INFO& Info() const { return info_; }

    void Close()
    {
        if (handle_)
            sf_close(std::exchange(handle_, nullptr));
    }

private:
    // Declared first: sf_open fills it while handle_ is being initialised.
    SF_INFO info_{};
    SNDFILE* handle_ = nullptr;
};
