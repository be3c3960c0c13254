/*
 * Checks the COM layer: conversions between errno, Win32 codes and HRESULT, GUID comparison, the
 * layout of STATSTG, per-thread initialisation counts and reference ownership. The errno table
 * runs one case per pair, and a separate test takes some of those codes back again. Ownership is
 * watched through a small counted object that reports its destruction into an int of the test's,
 * so that int must outlive the object.
 */
#include <cerrno>
#include <cstddef>
#include <thread>

#include <ostream>

#include <gtest/gtest.h>

#include "platform/com/ComInit.h"
#include "platform/com/ComPtr.h"
#include "platform/com/RefCount.h"
#include "platform/com/Stream.h"
#include "platform/com/Win32Error.h"

namespace {

TEST(HResult, Win32ErrorsConvertByTheStandardRule)
{
    // Zero must stay S_OK; with the 0x8007 prefix it would read as a failure.
    EXPECT_EQ(HResultFromWin32(0), S_OK);
    EXPECT_EQ(HResultFromWin32(2), static_cast<HRESULT>(0x80070002u));
    EXPECT_EQ(HResultFromWin32(5), static_cast<HRESULT>(0x80070005u));
    // Just the low 16 bits fit beside the prefix, so 0x12345 keeps 0x2345.
    EXPECT_EQ(HResultFromWin32(0x12345), static_cast<HRESULT>(0x80072345u));
    EXPECT_EQ(HResultFromWin32(87), E_INVALIDARG);
    EXPECT_EQ(HResultFromWin32(14), E_OUTOFMEMORY);
    EXPECT_TRUE(Failed(NS_E_NO_MORE_SAMPLES));
    EXPECT_TRUE(Succeeded(S_FALSE));
}

struct ErrnoCase {
    int error;
    uint32_t win32;
    // GoogleTest finds this function by its argument's type and prints the errno instead of the
    // raw bytes of the struct.
    friend void PrintTo(const ErrnoCase& c, std::ostream* out) { *out << "errno " << c.error; }
};

class ErrnoTable : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(ErrnoTable, MapsToTheWin32Code)
{
    EXPECT_EQ(Win32ErrorFromErrno(GetParam().error), GetParam().win32);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ErrnoTable,
    ::testing::Values(ErrnoCase{0, 0}, ErrnoCase{ENOENT, 2}, ErrnoCase{ENOTDIR, 3},
                      ErrnoCase{EMFILE, 4}, ErrnoCase{EACCES, 5}, ErrnoCase{EISDIR, 5},
                      ErrnoCase{EPERM, 5}, ErrnoCase{EBADF, 6}, ErrnoCase{ENOMEM, 8},
                      ErrnoCase{EINVAL, 87}, ErrnoCase{ENOSPC, 112},
                      ErrnoCase{ENAMETOOLONG, 206}, ErrnoCase{EPROTO, 31}));

// The way back gives the words for the codes that the reader library's own
// results carry; a code without one errno stays a code.
TEST(Win32Error, ComesBackAsTheErrnoItStandsFor)
{
    // Several errnos share a Win32 code, so not each one can return: EACCES, EISDIR and EPERM all
    // become 5, and 5 comes back as EACCES.
    for (const int error : {ENOENT, EACCES, EBADF, ENOMEM, EINVAL, ENOSPC})
        EXPECT_EQ(ErrnoFromWin32(Win32ErrorFromErrno(error)), error) << error;
    EXPECT_EQ(ErrnoFromWin32(ERROR_PATH_NOT_FOUND), ENOENT);
    EXPECT_EQ(ErrnoFromWin32(ERROR_OUTOFMEMORY), ENOMEM);
    for (const uint32_t code : {0u, ERROR_GEN_FAILURE, ERROR_SHARING_VIOLATION, 0xFFFFu})
        EXPECT_EQ(ErrnoFromWin32(code), 0) << code;
}

TEST(Guid, ComparesAllSixteenBytes)
{
    GUID a = IID_IStream;
    EXPECT_TRUE(a == IID_IStream);
    EXPECT_FALSE(a == IID_IUnknown);
    // Flips a bit of the very last byte, which a comparison that stops early would miss.
    a.Data4[7] ^= 1;
    EXPECT_FALSE(a == IID_IStream);
}

TEST(Stat, LayoutHasItsMembersWhereExpected)
{
    // The first member is a pointer, so the expected offset follows the pointer size of the
    // platform.
    EXPECT_EQ(offsetof(STATSTG, type), sizeof(void*));
    EXPECT_EQ(offsetof(STATSTG, cbSize) % 8, 0u);
    EXPECT_EQ(offsetof(STATSTG, clsid) + 16 + 8, sizeof(STATSTG));
}

TEST(CoInitialize, CountsPerThread)
{
    // A new thread starts with a count of zero, whatever other tests did on the runner's thread.
    std::thread([] {
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
        // Another thread starts from its own count.
        std::thread([] {
            EXPECT_EQ(CoInitialize(nullptr), S_OK);
            CoUninitialize();
        }).join();
        CoUninitialize();
        // One of the two initialisations is still open, hence S_FALSE. This call makes it two
        // again, the next two calls end both, and the extra one must not push the count below
        // zero, or the following CoInitialize would not give S_OK.
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
        CoUninitialize();
        CoUninitialize();
        CoUninitialize(); // one too many does nothing
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        CoUninitialize();
        int reserved = 0;
        EXPECT_EQ(CoInitialize(&reserved), E_INVALIDARG);
    }).join();
}

class Counted final : public IUnknown {
public:
    explicit Counted(int* freed) : freed_(freed) {}
    HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
    uint32_t AddRef() override { return refs_.increment(); }
    uint32_t Release() override
    {
        return refs_.release(this);
    }
    uint32_t count() const { return refs_.value(); }

private:
    friend class ::RefCount;
    // Private, so that neither the stack nor a plain delete can end the object; RefCount is a
    // friend because release(this) destroys it with the last reference.
    ~Counted() { ++*freed_; }
    RefCount refs_;
    int* freed_;
};

TEST(ComPtr, OwnsExactlyOneReferenceEach)
{
    int freed = 0;
    {
        // attach takes over the reference the new object is born with, so the count stays 1; the
        // constructor from a raw pointer, used further down, adds one of its own.
        auto owner = ComPtr<Counted>::attach(new Counted(&freed));
        EXPECT_EQ(owner->count(), 1u);
        {
            ComPtr<Counted> copy = owner;
            EXPECT_EQ(owner->count(), 2u);
            ComPtr<Counted> moved = std::move(copy);
            EXPECT_FALSE(copy);
            EXPECT_EQ(owner->count(), 2u);
        }
        EXPECT_EQ(owner->count(), 1u);
        ComPtr<Counted> other(owner.get());
        EXPECT_EQ(owner->count(), 2u);
        other.put(); // out parameters drop what was held
        EXPECT_FALSE(other);
        EXPECT_EQ(owner->count(), 1u);
        EXPECT_EQ(freed, 0);
    }
    EXPECT_EQ(freed, 1);
}

} // namespace
