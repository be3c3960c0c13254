// Fuzzes the single-instance request parser with any bytes, whole and as they arrive.
#include "Require.h"
#include "app/OpenRequest.h"

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>

using OpenRequest::Verdict;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const OpenRequest::Parsed parsed = OpenRequest::Decode(bytes);
    Require(parsed.verdict == Verdict::Complete || parsed.paths.isEmpty(),
            "only a complete request hands out paths");

    if (parsed.verdict == Verdict::Complete) {
        Require(parsed.paths.size() <= OpenRequest::MaxPaths, "no more paths than the limit");
        for (const QString& path : parsed.paths)
            Require(path.startsWith(QLatin1Char('/')) && path.toUtf8().size() <= OpenRequest::MaxPathBytes,
                    "every path is absolute and within the limit");
        Require(OpenRequest::Encode(parsed.paths) == bytes, "a complete request is what Encode writes");
    }

    // The receiver decodes what has arrived so far after every read: no part of a
    // request that is whole or may still become whole is refused or taken early.
    if (parsed.verdict != Verdict::Invalid) {
        const qsizetype step = std::max<qsizetype>(1, bytes.size() / 64);
        for (qsizetype cut = 0; cut < bytes.size(); cut += step)
            Require(OpenRequest::Decode(bytes.first(cut)).verdict == Verdict::Incomplete,
                    "a part of a request is incomplete");
    } else {
        // A refused request stays refused however it goes on.
        Require(OpenRequest::Decode(bytes + '\0').verdict == Verdict::Invalid &&
                    OpenRequest::Decode(bytes + "/\n").verdict == Verdict::Invalid,
                "a refused request stays refused");
    }
    return 0;
}
