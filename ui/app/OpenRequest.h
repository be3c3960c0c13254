// The message a second start of the program sends to the running one: the
// files and folders it was given. Both ends check it; nothing else travels.
#pragma once

#include <QByteArray>
#include <QStringList>

namespace OpenRequest {

// Past these a message is refused: a real "Open with" stays far below them.
inline constexpr qsizetype MaxBytes = 1024 * 1024;
inline constexpr qsizetype MaxPaths = 4096;
inline constexpr qsizetype MaxPathBytes = 4096;  // PATH_MAX

// The header line, a count line, then each absolute path as UTF-8 ended by NUL.
QByteArray Encode(const QStringList& paths);

enum class Verdict { Incomplete, Invalid, Complete };

struct Parsed {
    Verdict verdict = Verdict::Incomplete;
    QStringList paths;  // filled when Complete
};

// Reads what has arrived so far. Invalid: not our header, a count or path past
// the limits, a path that is not absolute or not UTF-8, or bytes after the end.
Parsed Decode(const QByteArray& bytes);

// The one-line answers of the receiving side.
inline constexpr char Accepted[] = "OK\n";
inline constexpr char Refused[] = "ERR\n";

}  // namespace OpenRequest
