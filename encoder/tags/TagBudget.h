// What reading a source's tags may cost, and what was left out of them: a
// hostile file must neither exhaust memory nor lose a field in silence.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tag_limits {

inline constexpr uint64_t MaxFieldBytes = 4u << 20;  // one text field
inline constexpr uint64_t MaxTextBytes = 16u << 20;  // all text fields of one file
// An ID3v2 tag's size has 28 bits; the cover shares it with the text.
inline constexpr uint64_t MaxId3Bytes = (uint64_t(1) << 28) - 1;
inline constexpr uint64_t MaxCoverBytes = MaxId3Bytes - MaxTextBytes - (1u << 20);
// TagLib reads a WMA's whole header: past this, its tags are not read.
inline constexpr uint64_t MaxAsfHeaderBytes = 16u << 20;
// TagLib holds an MP4 item list or an APE tag whole, cover included.
inline constexpr uint64_t MaxWholeTagBytes = 64u << 20;

} // namespace tag_limits

// A picture by its ID3v2/FLAC type, for the notes: "cover", "back cover",
// "picture of type 17".
std::string PictureName(uint32_t type);

class TagBudget {
public:
    // True when a text field of bytes may still be read; otherwise notes it,
    // named by what, as left out.
    bool TakeText(const std::string& what, uint64_t bytes);
    // True when a picture of bytes fits an ID3v2 tag; otherwise notes it.
    bool FitsCover(const std::string& what, uint64_t bytes);
    // True when a picture of bytes fits beside the pictures taken before,
    // which it joins; otherwise notes it.
    bool TakePicture(const std::string& what, uint64_t bytes);
    void LeaveOut(std::string what) { leftOut_.push_back(std::move(what)); }
    void Replaced(const std::string& field);

    const std::vector<std::string>& LeftOut() const { return leftOut_; }

private:
    uint64_t textLeft_ = tag_limits::MaxTextBytes;
    uint64_t picturesLeft_ = tag_limits::MaxCoverBytes;
    std::vector<std::string> leftOut_;
};
