/*
 * Keeps the bytes, a read position and a reference count in one object, with public counters that
 * a test reads directly after handing the stream to a reader. Read, Seek and Stat do real work;
 * the other stream operations end in notImplemented, which counts the call and refuses it. AddRef
 * and Release govern the lifetime, so the object belongs on the heap.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/RefCount.h"
#include "platform/com/Stream.h"

// An IStream over bytes in memory that counts its calls: proof that the
// reader gets the file only through the stream it is handed.
class MemoryStream final : public IStream {
public:
    explicit MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    static std::vector<uint8_t> Load(const std::string& path);

    int reads = 0;
    int seeks = 0;
    int stats = 0;
    int others = 0;
    // Only a negative value takes effect; Read ignores S_OK and other success codes.
    HRESULT readFailure = S_OK; // returned by every Read when set

    uint32_t references() const { return refs_.value(); }

    HRESULT QueryInterface(const IID& iid, void** object) override;
    uint32_t AddRef() override { return refs_.increment(); }
    uint32_t Release() override;
    HRESULT Read(void* buffer, uint32_t count, uint32_t* read) override;
    HRESULT Write(const void*, uint32_t, uint32_t*) override { return notImplemented(); }
    HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override;
    HRESULT SetSize(uint64_t) override { return notImplemented(); }
    HRESULT CopyTo(IStream*, uint64_t, uint64_t*, uint64_t*) override { return notImplemented(); }
    HRESULT Commit(uint32_t) override { return notImplemented(); }
    HRESULT Revert() override { return notImplemented(); }
    HRESULT LockRegion(uint64_t, uint64_t, uint32_t) override { return notImplemented(); }
    HRESULT UnlockRegion(uint64_t, uint64_t, uint32_t) override { return notImplemented(); }
    HRESULT Stat(STATSTG* stat, uint32_t flags) override;
    HRESULT Clone(IStream**) override { return notImplemented(); }

private:
    // The destructor is private so that no holder can delete the stream directly; RefCount needs
    // the friendship to reach it.
    friend class ::RefCount;
    ~MemoryStream() = default;
    HRESULT notImplemented()
    {
        ++others;
        return E_NOTIMPL;
    }

    RefCount refs_;
    std::vector<uint8_t> bytes_;
    uint64_t position_ = 0;
};
