/*
 * Serves reads from a byte vector at a position that Read advances and Seek moves. Read, Seek and
 * Stat raise their counters before checking anything, so refused calls count too. Load fills such
 * a vector from a file and gives an empty one when the file can't be opened.
 */
#include "MemoryStream.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

std::vector<uint8_t> MemoryStream::Load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

HRESULT MemoryStream::QueryInterface(const IID& iid, void** object)
{
    const bool served = iid == IID_IUnknown || iid == IID_IStream;
    return ProvideInterface(served ? static_cast<IStream*>(this) : nullptr, object);
}

uint32_t MemoryStream::Release()
{
    return refs_.release(this);
}

HRESULT MemoryStream::Read(void* buffer, uint32_t count, uint32_t* read)
{
    ++reads;
    // A failing Read leaves the buffer, the position and *read as they were.
    if (readFailure < 0)
        return readFailure;
    // Seek may leave the position past the end, where the subtraction would wrap: with 100 bytes
    // and position 150, available is 0 and Read returns S_OK with no bytes.
    const uint64_t available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(count, available));
    if (n > 0)
        std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    if (read)
        *read = n;
    return S_OK;
}

HRESULT MemoryStream::Seek(int64_t move, uint32_t origin, uint64_t* newPosition)
{
    ++seeks;
    int64_t base = 0;
    if (origin == STREAM_SEEK_CUR)
        base = static_cast<int64_t>(position_);
    else if (origin == STREAM_SEEK_END)
        base = static_cast<int64_t>(bytes_.size());
    else if (origin != STREAM_SEEK_SET)
        return E_INVALIDARG;
    if (base + move < 0)
        return E_INVALIDARG;
    position_ = static_cast<uint64_t>(base + move);
    if (newPosition)
        *newPosition = position_;
    return S_OK;
}

HRESULT MemoryStream::Stat(STATSTG* stat, uint32_t flags)
{
    ++stats;
    if (stat == nullptr || flags != STATFLAG_NONAME)
        return E_INVALIDARG;
    std::memset(stat, 0, sizeof *stat);
    stat->type = STGTY_STREAM;
    stat->cbSize = bytes_.size();
    return S_OK;
}
