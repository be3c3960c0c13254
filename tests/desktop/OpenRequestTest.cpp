// The message between two starts of the program: what the receiving window
// takes, and everything else it refuses.
#include "app/OpenRequest.h"

#include <gtest/gtest.h>

namespace {

using OpenRequest::Decode;
using OpenRequest::Verdict;

// A newline inside a path does no harm, because a path ends at a zero byte and not at a line end.
TEST(OpenRequest, PathsSurviveTheTripIncludingOddNames)
{
    const QStringList paths = {QStringLiteral("/music/a.wav"), QStringLiteral("/music/with\nnewline.wav"),
                               QStringLiteral("/müsik/späť.flac"), QStringLiteral("/folder")};
    const OpenRequest::Parsed parsed = Decode(OpenRequest::Encode(paths));
    EXPECT_EQ(parsed.verdict, Verdict::Complete);
    EXPECT_EQ(parsed.paths, paths);
    EXPECT_EQ(Decode(OpenRequest::Encode({})).verdict, Verdict::Complete) << "a start without files";
}

// A socket may deliver a message in pieces, so a cut at any byte, even inside the header, must
// mean "wait for more" and not "refuse".
TEST(OpenRequest, EveryShorterPrefixIsIncomplete)
{
    const QByteArray message = OpenRequest::Encode({QStringLiteral("/a.wav"), QStringLiteral("/b.wav")});
    for (qsizetype n = 0; n < message.size(); ++n)
        EXPECT_EQ(Decode(message.left(n)).verdict, Verdict::Incomplete) << n;
}

// One message to refuse; what is printed when it is not.
struct HostileCase {
    const char* what;
    QByteArray bytes;
};

class HostileRequest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileRequest, IsRefused)
{
    EXPECT_EQ(Decode(GetParam().bytes).verdict, Verdict::Invalid) << GetParam().what;
}

// The first line of a valid message. The count follows on its own line, then each path with a zero
// byte after it.
QByteArray Header()
{
    return QByteArrayLiteral("ZOTA-OPEN 1\n");
}

// Lengths are given where a literal holds a zero byte, since QByteArray would otherwise stop at
// it. The endless count and the two overlong paths have no terminator: they must be refused as
// they stand, because calling them incomplete would keep the receiver waiting for more.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileRequest,
    ::testing::Values(
        HostileCase{"another protocol", QByteArrayLiteral("GET / HTTP/1.0\r\n\r\n")},
        HostileCase{"a relative path", Header() + "1\n" + QByteArray("a.wav\0", 6)},
        HostileCase{"an empty path", Header() + "1\n" + QByteArray("\0", 1)},
        HostileCase{"not UTF-8", Header() + "1\n" + QByteArray("/a\xff.wav\0", 8)},
        HostileCase{"a negative count", Header() + "-1\n"},
        HostileCase{"a padded count", Header() + "01\n" + QByteArray("/a\0", 3)},
        HostileCase{"a count past the limit", Header() + "4097\n"},
        HostileCase{"a count that never ends", Header() + "123456789"},
        HostileCase{"bytes after the last path", Header() + "1\n" + QByteArray("/a\0/b\0", 6)},
        HostileCase{"a path longer than any", Header() + "1\n/" + QByteArray(OpenRequest::MaxPathBytes, 'a')},
        HostileCase{"more than the limit", Header() + "1\n/" + QByteArray(OpenRequest::MaxBytes, 'a')}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
