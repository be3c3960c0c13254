/*
 * Checks AsfFileStream as a read-only COM stream over a regular file: its results, the outputs it
 * writes or leaves alone, its reference count and its file descriptor. Most tests get an open
 * stream of known bytes from OpenSized and call the interface on it. The open tests begin with an
 * unopened stream instead, and count the process's descriptors around the attempt to show that a
 * refused path leaves none behind.
 */
#include "asfread/AsfFileStream.h"

#include <cstring>
#include <sys/stat.h>
#include <vector>

#include <ostream>

#include <gtest/gtest.h>

#include "TestFiles.h"
#include "platform/com/ComPtr.h"

using namespace asfread_test;

namespace {

// Win32 error numbers in HRESULT form: 0x8007 in the upper half, the error in the lower, so 0x83
// is error 131. The cast is needed because the unsigned literals do not fit a signed 32-bit value.
constexpr HRESULT accessDenied = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT fileNotFound = static_cast<HRESULT>(0x80070002u);
constexpr HRESULT invalidHandle = static_cast<HRESULT>(0x80070006u);
constexpr HRESULT negativeSeek = static_cast<HRESULT>(0x80070083u);

// The temporary folder is a member, so it is still there while a test's local stream is open.
class AsfFileStreamTest : public ::testing::Test {
protected:
    // A file of size bytes counting 0, 1, 2, ... modulo 256.
    ComPtr<AsfFileStream> OpenSized(size_t size)
    {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(i);
        const std::string path = dir.file("data.bin");
        WriteFile(path, bytes);
        // attach takes over the reference that new created, so the stream starts with a count of
        // one.
        auto stream = ComPtr<AsfFileStream>::attach(new AsfFileStream);
        // An ASSERT cannot be used here, as it returns without a value and this function returns
        // the stream.
        EXPECT_EQ(stream->OpenFile(path.c_str()), S_OK);
        return stream;
    }

    TempDir dir;
};

// Both the default flag and an unknown one are refused, and so is a null target with the right
// flag.
TEST_F(AsfFileStreamTest, StatWithoutTheNoNameFlagIsRefused)
{
    auto stream = OpenSized(10);
    STATSTG stat{};
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), E_INVALIDARG);
    EXPECT_EQ(stream->Stat(&stat, 3), E_INVALIDARG);
    EXPECT_EQ(stream->Stat(nullptr, STATFLAG_NONAME), E_INVALIDARG);
}

TEST_F(AsfFileStreamTest, StatGivesTypeAndSizeAndNothingElse)
{
    auto stream = OpenSized(1000000);
    STATSTG stat;
    // The filler exposes any byte that Stat leaves unwritten. The comparison covers padding as
    // well, so Stat has to clear the whole structure, not just set the two fields.
    std::memset(&stat, 0xAB, sizeof stat);
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    STATSTG expected;
    std::memset(&expected, 0, sizeof expected);
    expected.type = STGTY_STREAM;
    expected.cbSize = 1000000;
    EXPECT_EQ(std::memcmp(&stat, &expected, sizeof stat), 0);
}

struct SeekCase {
    int64_t move;
    uint32_t origin;
    HRESULT result;
    uint64_t position; // checked on success
    friend void PrintTo(const SeekCase& c, std::ostream* out)
    {
        *out << "move " << c.move << " origin " << c.origin;
    }
};

class AsfFileStreamSeek : public AsfFileStreamTest, public ::testing::WithParamInterface<SeekCase> {};

// Starts from 100 so that the origins can be told apart: moving by 5 gives 5 from the start but
// 105 from the current position.
TEST_P(AsfFileStreamSeek, MovesAsTheOriginSays)
{
    const SeekCase& c = GetParam();
    auto stream = OpenSized(1000);
    ASSERT_EQ(stream->Seek(100, STREAM_SEEK_SET, nullptr), S_OK);
    // A recognisable value, which a failed seek must leave as it is.
    uint64_t position = 12345;
    EXPECT_EQ(stream->Seek(c.move, c.origin, &position), c.result);
    if (c.result == S_OK) {
        EXPECT_EQ(position, c.position);
    } else {
        EXPECT_EQ(position, 12345u);
    }
}

// Seeking past the end is allowed, here to 2000 in a file of 1000 bytes. A position before the
// start and an unknown origin fail.
INSTANTIATE_TEST_SUITE_P(Origins, AsfFileStreamSeek,
                         ::testing::Values(SeekCase{0, STREAM_SEEK_END, S_OK, 1000},
                                           SeekCase{-10, STREAM_SEEK_END, S_OK, 990},
                                           SeekCase{5, STREAM_SEEK_SET, S_OK, 5},
                                           SeekCase{5, STREAM_SEEK_CUR, S_OK, 105},
                                           SeekCase{2000, STREAM_SEEK_SET, S_OK, 2000},
                                           SeekCase{0, 3, E_INVALIDARG, 0},
                                           SeekCase{-1, STREAM_SEEK_SET, negativeSeek, 0}));

// From 900 only 100 of the 600 bytes asked for exist, and the short read still succeeds.
TEST_F(AsfFileStreamTest, ReadsTheBytesAndGivesZeroAtTheEnd)
{
    auto stream = OpenSized(1000);
    std::vector<uint8_t> buffer(600);
    uint32_t read = 0;
    ASSERT_EQ(stream->Seek(900, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(stream->Read(buffer.data(), 600, &read), S_OK);
    EXPECT_EQ(read, 100u);
    // The byte at 900 holds 900 - 3 * 256 = 132.
    EXPECT_EQ(buffer[0], static_cast<uint8_t>(900));
    // Set to something other than zero, so that the read at the end has to write the 0 itself.
    read = 77;
    EXPECT_EQ(stream->Read(buffer.data(), 600, &read), S_OK);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(stream->Read(buffer.data(), 1, nullptr), S_OK);
}

// The pointer starts out non-null to show that a refusal clears it. AddRef then giving 2 proves
// that the failed query added no reference.
TEST_F(AsfFileStreamTest, UnknownInterfaceLeavesTheCountAlone)
{
    auto stream = OpenSized(10);
    const IID other = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    void* object = stream.get();
    EXPECT_EQ(stream->QueryInterface(other, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(stream->AddRef(), 2u);
    EXPECT_EQ(stream->Release(), 1u);
}

// Uses a raw pointer, because the result of the last Release is part of what is checked.
TEST_F(AsfFileStreamTest, LastReleaseFreesTheObjectAndClosesTheFile)
{
    WriteFile(dir.file("f.bin"), {1, 2, 3});
    const int before = OpenDescriptorCount();
    auto* stream = new AsfFileStream;
    ASSERT_EQ(stream->OpenFile(dir.file("f.bin").c_str()), S_OK);
    EXPECT_EQ(OpenDescriptorCount(), before + 1);

    IStream* asStream = nullptr;
    ASSERT_EQ(stream->QueryInterface(IID_IStream, reinterpret_cast<void**>(&asStream)), S_OK);
    EXPECT_EQ(asStream, static_cast<IStream*>(stream));
    IUnknown* asUnknown = nullptr;
    ASSERT_EQ(stream->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&asUnknown)), S_OK);
    // Three references are held by now: one from new and one from each query. The releases count
    // down 2, 1, 0, and the file stays open until the last.
    EXPECT_EQ(asUnknown->Release(), 2u);
    EXPECT_EQ(asStream->Release(), 1u);
    EXPECT_EQ(OpenDescriptorCount(), before + 1);
    EXPECT_EQ(stream->Release(), 0u);
    EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST_F(AsfFileStreamTest, UnsupportedMethodsAreNotImplemented)
{
    auto stream = OpenSized(10);
    uint32_t written = 0;
    uint64_t a = 0, b = 0;
    IStream* clone = nullptr;
    EXPECT_EQ(stream->Write("x", 1, &written), E_NOTIMPL);
    EXPECT_EQ(stream->SetSize(5), E_NOTIMPL);
    EXPECT_EQ(stream->CopyTo(stream.get(), 5, &a, &b), E_NOTIMPL);
    EXPECT_EQ(stream->Commit(0), E_NOTIMPL);
    EXPECT_EQ(stream->Revert(), E_NOTIMPL);
    EXPECT_EQ(stream->LockRegion(0, 1, 0), E_NOTIMPL);
    EXPECT_EQ(stream->UnlockRegion(0, 1, 0), E_NOTIMPL);
    EXPECT_EQ(stream->Clone(&clone), E_NOTIMPL);
}

// A name beginning with a slash is used as it stands; others are looked up in the temporary
// folder.
struct OpenCase {
    const char* name;
    HRESULT result;
    friend void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }
};

class AsfFileStreamOpen : public AsfFileStreamTest, public ::testing::WithParamInterface<OpenCase> {};

// A FIFO without a writer once hung the open; a folder opened "successfully".
TEST_P(AsfFileStreamOpen, AcceptsOnlyRegularFilesAndLeavesNothingOpen)
{
    // The folder and the FIFO are made for every case, while "missing" is never created.
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    const std::string path =
        std::string(GetParam().name).front() == '/' ? GetParam().name : dir.file(GetParam().name);
    const int before = OpenDescriptorCount();
    auto stream = ComPtr<AsfFileStream>::attach(new AsfFileStream);
    EXPECT_EQ(stream->OpenFile(path.c_str()), GetParam().result);
    EXPECT_EQ(OpenDescriptorCount(), before);

    // Without a file every access fails with the invalid-handle error.
    uint8_t byte;
    uint32_t read = 0;
    STATSTG stat{};
    EXPECT_EQ(stream->Read(&byte, 1, &read), invalidHandle);
    EXPECT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), invalidHandle);
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), invalidHandle);
}

// A folder has an error of its own, whereas the FIFO and the device share the general failure.
INSTANTIATE_TEST_SUITE_P(Paths, AsfFileStreamOpen,
                         ::testing::Values(OpenCase{"folder", accessDenied},
                                           OpenCase{"fifo", E_FAIL},
                                           OpenCase{"/dev/null", E_FAIL},
                                           OpenCase{"missing", fileNotFound}));

} // namespace
