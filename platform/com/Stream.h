/*
 * Declares the COM stream interfaces with the constants and records their calls use. IStream adds
 * positioning, copying, locking and status calls to the plain Read and Write of ISequentialStream,
 * and both inherit reference counting from IUnknown.
 */
#pragma once

#include <cstdint>

#include "Unknown.h"

// {0000000C-0000-0000-C000-000000000046}
inline constexpr IID IID_IStream = {0x0000000C, 0x0000, 0x0000,
                                    {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

inline constexpr uint32_t STREAM_SEEK_SET = 0;
inline constexpr uint32_t STREAM_SEEK_CUR = 1;
inline constexpr uint32_t STREAM_SEEK_END = 2;

inline constexpr uint32_t STATFLAG_DEFAULT = 0;
inline constexpr uint32_t STATFLAG_NONAME = 1;

inline constexpr uint32_t STGTY_STREAM = 2;

// Two 32-bit halves keep the alignment at 4, so the three times in STATSTG need no padding on
// either side.
struct FILETIME {
    uint32_t dwLowDateTime;
    uint32_t dwHighDateTime;
};

// The classic 32-bit layout is 72 bytes. Here the name pointer is 8 bytes and
// the 64-bit size is 8-aligned, so the natural 64-bit layout is 80 bytes;
// Stat clears the whole structure either way.
struct STATSTG {
    char16_t* pwcsName;
    uint32_t type;
    uint64_t cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    uint32_t grfMode;
    uint32_t grfLocksSupported;
    GUID clsid;
    uint32_t grfStateBits;
    uint32_t reserved;
};
// On 64-bit: 8 for the pointer, 4 for type and 4 of padding, 8 for cbSize, 24 for the times, 8 for
// the two grf fields, 16 for clsid and 8 for the last two, 80 in all. A 4-byte pointer needs no
// padding, which gives 72.
static_assert(sizeof(void*) != 8 || sizeof(STATSTG) == 80);
static_assert(sizeof(void*) != 4 || sizeof(STATSTG) == 72);

class ISequentialStream : public IUnknown {
public:
    virtual HRESULT Read(void* buffer, uint32_t count, uint32_t* read) = 0;
    virtual HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) = 0;

protected:
    ~ISequentialStream() = default;
};

class IStream : public ISequentialStream {
public:
    // move is signed, so a negative value can step back from the current position or the end.
    virtual HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) = 0;
    virtual HRESULT SetSize(uint64_t newSize) = 0;
    virtual HRESULT CopyTo(IStream* target, uint64_t count, uint64_t* read,
                           uint64_t* written) = 0;
    virtual HRESULT Commit(uint32_t flags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(uint64_t offset, uint64_t count, uint32_t lockType) = 0;
    virtual HRESULT UnlockRegion(uint64_t offset, uint64_t count, uint32_t lockType) = 0;
    virtual HRESULT Stat(STATSTG* statstg, uint32_t flags) = 0;
    virtual HRESULT Clone(IStream** stream) = 0;

protected:
    ~IStream() = default;
};
