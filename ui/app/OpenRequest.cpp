/*
 * Writes and reads the message that passes paths between two starts of the program. Encode checks
 * nothing, while Decode applies every limit, so a sender can run Decode on its own message first.
 * Decode keeps no state: it starts from the first byte each time and can be called again with a
 * longer buffer while the verdict is Incomplete.
 */
#include "app/OpenRequest.h"

#include <QStringDecoder>

#include <algorithm>

namespace OpenRequest {
namespace {

constexpr char Header[] = "ZOTA-OPEN 1\n";

bool IsAcceptablePath(const QByteArray& bytes, QString& path)
{
    if (bytes.isEmpty() || bytes.size() > MaxPathBytes || bytes.front() != '/')
        return false;
    // Stateless makes a character cut off at the end an error instead of a wait for more bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    path = utf8.decode(bytes);
    return !utf8.hasError();
}

}  // namespace

QByteArray Encode(const QStringList& paths)
{
    QByteArray message(Header);
    message += QByteArray::number(paths.size()) + '\n';
    for (const QString& path : paths)
        message += path.toUtf8() + '\0';
    return message;
}

Parsed Decode(const QByteArray& bytes)
{
    const QByteArray header(Header);
    if (bytes.size() > MaxBytes)
        return {Verdict::Invalid, {}};
    // A buffer shorter than the header is compared with an equally long piece of it: "ZOTA" may go
    // on, "ZOTB" fails at once.
    if (!bytes.startsWith(header.left(bytes.size())))
        return {Verdict::Invalid, {}};
    if (bytes.size() <= header.size())
        return {};

    const qsizetype countEnd = bytes.indexOf('\n', header.size());
    // A valid count has at most four digits, so past eight bytes no line end can save it.
    if (countEnd < 0)
        return {bytes.size() - header.size() > 8 ? Verdict::Invalid : Verdict::Incomplete, {}};
    const QByteArray countText = bytes.mid(header.size(), countEnd - header.size());
    bool ok = false;
    const qsizetype count = countText.toLongLong(&ok);
    // Digits only: no sign, no blanks, no leading zeros to pad a message out.
    const bool digits = !countText.isEmpty() && countText.size() <= 4 &&
                        std::all_of(countText.begin(), countText.end(),
                                    [](char c) { return c >= '0' && c <= '9'; }) &&
                        (countText.size() == 1 || countText.front() != '0');
    if (!ok || !digits || count < 0 || count > MaxPaths)
        return {Verdict::Invalid, {}};

    Parsed parsed;
    qsizetype at = countEnd + 1;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype end = bytes.indexOf('\0', at);
        // 4096 bytes without a NUL may still get one; 4097 are already too long.
        if (end < 0)
            return {bytes.size() - at > MaxPathBytes ? Verdict::Invalid : Verdict::Incomplete, {}};
        QString path;
        if (!IsAcceptablePath(bytes.mid(at, end - at), path))
            return {Verdict::Invalid, {}};
        parsed.paths << path;
        at = end + 1;
    }
    // For the single path "/a" the count line ends at 13, the path starts at 14, its NUL is at 16,
    // and at becomes 17, the message's size.
    if (at != bytes.size())
        return {Verdict::Invalid, {}};
    parsed.verdict = Verdict::Complete;
    return parsed;
}

}  // namespace OpenRequest
