#include "AsfFileStream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/com/Win32Error.h"

AsfFileStream::~AsfFileStream()
{
    if (fileHandle_ >= 0)
        ::close(fileHandle_);
}

HRESULT AsfFileStream::OpenFile(const char* path)
{
    if (path == nullptr)
        return E_INVALIDARG;
    if (fileHandle_ >= 0) {
        ::close(fileHandle_);
        fileHandle_ = -1;
    }
    // Non-blocking so that a FIFO without writer cannot hang the open.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return HResultFromErrno(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return HResultFromErrno(error);
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        return HResultFromErrno(EISDIR);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return E_FAIL;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fileHandle_ = fd;
    return S_OK;
}

HRESULT AsfFileStream::QueryInterface(const IID& iid, void** object)
{
    const bool served = iid == IID_IUnknown || iid == IID_IStream;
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
    ssize_t got;
    do
        got = ::read(fileHandle_, buffer, count);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        if (read != nullptr)
            *read = 0;
        return HResultFromErrno(errno);
    }
    if (read != nullptr)
        *read = static_cast<uint32_t>(got);
    return S_OK;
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
    const off_t position = ::lseek(fileHandle_, static_cast<off_t>(move), whence);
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
    if (::fstat(fileHandle_, &info) != 0)
        return HResultFromErrno(errno);
    std::memset(statstg, 0, sizeof(STATSTG));
    statstg->type = STGTY_STREAM;
    statstg->cbSize = static_cast<uint64_t>(info.st_size);
    return S_OK;
}

HRESULT AsfFileStream::Clone(IStream**)
{
    return E_NOTIMPL;
}
