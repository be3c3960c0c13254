/*
 * Keeps account of how much text and picture data is accepted from one source, and words a note
 * for whatever is refused. The Take methods lower a running allowance only when they accept, so a
 * refused field or picture leaves room for a later, smaller one. FitsCover checks size alone and
 * reserves nothing.
 */
#include "TagBudget.h"

#include <algorithm>
#include <iterator>

namespace {

// Rounds down to whole MiB.
std::string Mib(uint64_t bytes)
{
    return std::to_string(bytes >> 20) + " MiB";
}

} // namespace

std::string PictureName(uint32_t type)
{
    static constexpr const char* Names[] = {
        "picture",           "file icon",          "file icon",         "cover",
        "back cover",        "leaflet picture",    "picture of the medium", "picture of the lead artist",
        "picture of the artist", "picture of the conductor", "picture of the band",
        "picture of the composer", "picture of the lyricist", "picture of the recording location",
        "picture of the recording", "picture of the performance", "video capture", "picture",
        "illustration",      "band logo",          "publisher logo"};
    // The type is the index into the table, so 4 gives "back cover" and 21, the first past its
    // end, gives "picture of type 21".
    if (type < std::size(Names))
        return Names[type];
    return "picture of type " + std::to_string(type);
}

bool TagBudget::TakeText(const std::string& what, uint64_t bytes)
{
    if (bytes > tag_limits::MaxFieldBytes) {
        LeaveOut(what + " (" + std::to_string(bytes) + " bytes; a field is read up to " +
                 Mib(tag_limits::MaxFieldBytes) + ")");
        return false;
    }
    // Four fields of 4 MiB use up the 16 MiB; a fifth of one byte is refused here.
    if (bytes > textLeft_) {
        LeaveOut(what + " (" + std::to_string(bytes) + " bytes past the " +
                 Mib(tag_limits::MaxTextBytes) + " of text read from one file)");
        return false;
    }
    textLeft_ -= bytes;
    return true;
}

bool TagBudget::FitsCover(const std::string& what, uint64_t bytes)
{
    if (bytes <= tag_limits::MaxCoverBytes)
        return true;
    // The limit is one byte short of 256 MiB, so without the added byte Mib would print 255.
    LeaveOut(what + " (" + std::to_string(bytes) + " bytes; an ID3v2 tag holds " +
             Mib(tag_limits::MaxId3Bytes + 1) + ")");
    return false;
}

bool TagBudget::TakePicture(const std::string& what, uint64_t bytes)
{
    // The single-picture limit comes first, so that an oversized picture gets one note, not two.
    if (!FitsCover(what, bytes))
        return false;
    if (bytes > picturesLeft_) {
        LeaveOut(what + " (" + std::to_string(bytes) + " bytes past the " +
                 Mib(tag_limits::MaxCoverBytes) + " of pictures an ID3v2 tag holds)");
        return false;
    }
    picturesLeft_ -= bytes;
    return true;
}

void TagBudget::Replaced(const std::string& field)
{
    const std::string note = "invalid characters in " + field + " (replaced)";
    // A field with several bad values is noted once.
    if (std::find(leftOut_.begin(), leftOut_.end(), note) == leftOut_.end())
        leftOut_.push_back(note);
}
