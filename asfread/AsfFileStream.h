#pragma once

#include "platform/com/RefCount.h"
#include "platform/com/Stream.h"
#include "platform/io/UniqueFd.h"

// A read-only IStream over one regular file: the sync reader reads the file
// through it and never by name. Freed by the Release that ends its count;
// the file is closed then.
class AsfFileStream final : public IStream {
public:
    // One reference, the creator's; no file yet.
    AsfFileStream() = default;
    AsfFileStream(const AsfFileStream&) = delete;
    AsfFileStream& operator=(const AsfFileStream&) = delete;

    // Opens path (UTF-8) for reading. Only regular files are accepted: a
    // folder gives the converted access error, a FIFO or a device E_FAIL,
    // and nothing stays open after a failure.
    HRESULT OpenFile(const char* path);

    HRESULT QueryInterface(const IID& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    HRESULT Read(void* buffer, uint32_t count, uint32_t* read) override;
    HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) override;
    HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override;
    HRESULT SetSize(uint64_t newSize) override;
    HRESULT CopyTo(IStream* target, uint64_t count, uint64_t* read, uint64_t* written) override;
    HRESULT Commit(uint32_t flags) override;
    HRESULT Revert() override;
    HRESULT LockRegion(uint64_t offset, uint64_t count, uint32_t lockType) override;
    HRESULT UnlockRegion(uint64_t offset, uint64_t count, uint32_t lockType) override;
    HRESULT Stat(STATSTG* statstg, uint32_t flags) override;
    HRESULT Clone(IStream** stream) override;

private:
    friend class RefCount; // the last Release deletes through it
    ~AsfFileStream();

    UniqueFd file_;
    RefCount refCount_;
};
