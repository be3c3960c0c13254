/*
 * Gives the asfread tests their fixture paths, descriptor counts, temporary folders and single PCM
 * channels. Tests compare descriptor counts from before and after library calls, and pass the
 * output of Channel on to a pitch check.
 */
#include "TestFiles.h"

#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <stdlib.h>

namespace asfread_test {

std::string Fixture(const std::string& name)
{
    return std::string(ZOTA_TEST_SOURCE_DIR) + "/../fixtures/wma/" + name;
}

int OpenDescriptorCount()
{
    int count = 0;
    // Linux lists one entry here per open descriptor; the entries that start with a dot are the
    // folder itself and its parent.
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return -1;
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(dir);
    return count - 1; // the listing's own descriptor
}

TempDir::TempDir()
{
    // mkdtemp replaces the six X in place, so it needs a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "zota-asfread-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // The overload with an error code is used because a destructor must not throw.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<float> Channel(const std::vector<uint8_t>& pcm, int channels, int channel)
{
    std::vector<float> out;
    // Counts whole frames: 10 bytes of stereo give 2 frames and the last 2 bytes are dropped.
    const size_t frames = pcm.size() / (2 * static_cast<size_t>(channels));
    out.reserve(frames);
    for (size_t i = 0; i < frames; ++i) {
        int16_t value;
        // Channel 1 of stereo frame 3 starts at byte (3 * 2 + 1) * 2 = 14. Copying avoids reading
        // an int16_t through a byte pointer.
        std::memcpy(&value, pcm.data() + (i * channels + channel) * 2, 2);
        // Scales to the range from -1 up to just below 1.
        out.push_back(value / 32768.0f);
    }
    return out;
}

} // namespace asfread_test
