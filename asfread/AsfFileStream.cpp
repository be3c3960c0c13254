/*
 * Presents one read-only descriptor as a COM stream. OpenFile puts the descriptor into file_, and
 * Read, Seek and Stat then work on it through POSIX calls, turning errno into an HRESULT on
 * failure. The position belongs to the descriptor, not to a field here, so a Read goes on from
 * wherever the last Read or Seek left it. The remaining stream operations answer E_NOTIMPL.
 */
#include "AsfFileStream.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/com/Win32Error.h"
#include "platform/io/RegularFd.h"
#include "platform/io/WholeIo.h"

AsfFileStream::~AsfFileStream() = default;

HRESULT AsfFileStream::OpenFile(const char* path)
{
    if (path == nullptr)
        return E_INVALIDARG;
    // Closed before the new path is tried, so a failed open leaves the stream empty and does not
    // fall back to the earlier file.
    file_.close();
    struct stat info {};
    UniqueFd file = OpenRegularFd(path, info);
    // info starts zeroed, so a mode still 0 here is taken as a file that was never reached, with
    // the reason in errno. Any other mode belongs to a file that was found but refused for its
    // type.
    if (!file.valid()) {
        if (info.st_mode == 0)
            return HResultFromErrno(errno);
        return S_ISDIR(info.st_mode) ? HResultFromErrno(EISDIR) : E_FAIL;
    }
    file_ = std::move(file);
    return S_OK;
}

HRESULT AsfFileStream::QueryInterface(const IID& iid, void** object)
{
    const bool served = iid == IID_IUnknown || iid == IID_IStream;
    // Both IIDs get the same IStream pointer, which keeps the object's COM identity: asking for
    // IUnknown twice must give equal pointers.
    return ProvideInterface(served ? static_cast<IStream*>(this) : nullptr, object);
}

uint32_t AsfFileStream::AddRef()
{
    return refCount_.increment();
}

uint32_t AsfFileStream::Release()
{
    return refCount_.release(this);
}

HRESULT AsfFileStream::Read(void* buffer, uint32_t count, uint32_t* read)
{
    const ssize_t got = ReadAll(file_.get(), buffer, count);
    if (read != nullptr)
        *read = got < 0 ? 0 : static_cast<uint32_t>(got);
    // Reaching the end is no failure: a short count, even 0, comes back with S_OK, so the caller
    // has to look at *read.
    return got < 0 ? HResultFromErrno(errno) : S_OK;
}

HRESULT AsfFileStream::Write(const void*, uint32_t, uint32_t*)
{
    return E_NOTIMPL;
}

// Positions are 64-bit throughout, so files of 4 GiB and more work too.
HRESULT AsfFileStream::Seek(int64_t move, uint32_t origin, uint64_t* newPosition)
{
    int whence = SEEK_SET;
    switch (origin) {
    case STREAM_SEEK_SET:
        whence = SEEK_SET;
        break;
    case STREAM_SEEK_CUR:
        whence = SEEK_CUR;
        break;
    case STREAM_SEEK_END:
        whence = SEEK_END;
        break;
    default:
        return E_INVALIDARG;
    }
    // lseek accepts a position beyond the end of the file; a Read from there finds no bytes.
    const off_t position = ::lseek(file_.get(), static_cast<off_t>(move), whence);
    if (position < 0) {
        // The only EINVAL left with a valid origin is a position before 0.
        return errno == EINVAL ? HResultFromWin32(ERROR_NEGATIVE_SEEK) : HResultFromErrno(errno);
    }
    if (newPosition != nullptr)
        *newPosition = static_cast<uint64_t>(position);
    return S_OK;
}

HRESULT AsfFileStream::SetSize(uint64_t)
{
    return E_NOTIMPL;
}

HRESULT AsfFileStream::CopyTo(IStream*, uint64_t, uint64_t*, uint64_t*)
{
    return E_NOTIMPL;
}

HRESULT AsfFileStream::Commit(uint32_t)
{
    return E_NOTIMPL;
}

HRESULT AsfFileStream::Revert()
{
    return E_NOTIMPL;
}

HRESULT AsfFileStream::LockRegion(uint64_t, uint64_t, uint32_t)
{
    return E_NOTIMPL;
}

HRESULT AsfFileStream::UnlockRegion(uint64_t, uint64_t, uint32_t)
{
    return E_NOTIMPL;
}

HRESULT AsfFileStream::Stat(STATSTG* statstg, uint32_t flags)
{
    // The stream never hands out a name.
    if (statstg == nullptr || flags != STATFLAG_NONAME)
        return E_INVALIDARG;
    struct stat info {};
    if (::fstat(file_.get(), &info) != 0)
        return HResultFromErrno(errno);
    // Fields not set below reach the caller as zero, the name pointer included.
    std::memset(statstg, 0, sizeof(STATSTG));
    statstg->type = STGTY_STREAM;
    statstg->cbSize = static_cast<uint64_t>(info.st_size);
    return S_OK;
}

HRESULT AsfFileStream::Clone(IStream**)
{
    return E_NOTIMPL;
}
