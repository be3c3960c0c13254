// A private temporary folder for harnesses whose code under test reads files by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class ScratchFolder {
public:
    // Made below $TMPDIR (or /tmp), readable by this user only; aborts when it cannot be.
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return path_; }

    // Replaces the file name (relative to the folder) with bytes and returns its
    // path; aborts when the file cannot be written whole.
    std::string Write(const std::string& name, const uint8_t* bytes, size_t size) const;

private:
    std::string path_;
};
