#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace asfread_test {

// A fixture of tests/fixtures/wma by file name.
std::string Fixture(const std::string& name);

// Open descriptors of this process, to catch leaks.
int OpenDescriptorCount();

// A folder of its own under the temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

// One channel of interleaved 16-bit PCM as floats.
std::vector<float> Channel(const std::vector<uint8_t>& pcm, int channels, int channel);

} // namespace asfread_test
