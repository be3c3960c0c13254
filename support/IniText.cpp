/*
 * Turns INI text into a map of keys to raw spelled values and back, and converts one spelled value
 * to and from plain text. Parsing joins continued lines, tracks the current section and leaves
 * values undecoded, so formatting can write them out unchanged; comments and blank lines are not
 * carried over. Decoding is a separate step that splits a value into items, resolves quotes and
 * escapes, and gives nothing for typed forms it does not take as text. Spelling adds the quotes
 * and escapes that decoding removes.
 */
#include "IniText.h"

#include <QStringDecoder>
#include <QStringList>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

// An odd run of backslashes at a line's end carries the value on to the next line.
bool EndsInOpenBackslash(const QByteArray& piece)
{
    // Two backslashes spell one literal backslash, so a run of 2 ends the line there, while a run
    // of 1 or 3 leaves one over to join the next line.
    qsizetype run = 0;
    for (qsizetype i = piece.size(); i > 0 && piece.at(i - 1) == '\\'; --i)
        ++run;
    return run % 2 == 1;
}

// The next logical line from pos, its continuations joined.
QByteArray NextLine(const QByteArray& file, qsizetype& pos)
{
    QByteArray line;
    while (pos < file.size()) {
        qsizetype end = pos;
        while (end < file.size() && !IsLineEnd(file.at(end)))
            ++end;
        QByteArray piece = file.mid(pos, end - pos);
        pos = end;
        // CR, LF and CR LF each count as one line end. Skipping it also moves pos past an empty
        // line, so the caller's loop comes to an end.
        if (pos < file.size() && file.at(pos) == '\r')
            ++pos;
        if (pos < file.size() && file.at(pos) == '\n')
            ++pos;
        if (!EndsInOpenBackslash(piece)) {
            line += piece;
            break;
        }
        // Only the open backslash goes; the line end is already skipped, so the parts meet with
        // nothing between them. At the end of the file the loop stops and what was gathered is
        // returned.
        piece.chop(1);
        line += piece;
    }
    return line;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Unquotes and unescapes a spelled value into its comma-separated items.
// Unquoted blanks around an item are dropped; an unquoted ';' starts a comment.
QStringList Items(const QByteArray& spelled)
{
    QStringList items;
    QString item;
    QByteArray literal; // bytes not yet decoded as UTF-8
    QByteArray blanks;  // unquoted blanks kept only if more of the item follows
    bool quoted = false;
    bool started = false;
    // A U+FEFF after an escape is text, not a byte order mark to drop.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // Bytes are decoded in runs, not one by one, so a multi-byte UTF-8 character stays whole.
    // Escapes are UTF-16 units already and go to item directly, which is why addChar flushes the
    // earlier bytes first.
    const auto flush = [&] {
        item += utf8.decode(literal);
        literal.clear();
    };
    const auto keepBlanks = [&] {
        literal += blanks;
        blanks.clear();
    };
    const auto addChar = [&](char16_t unit) {
        keepBlanks();
        flush();
        item += QChar(unit);
        started = true;
    };
    // Blanks still waiting here are trailing ones and are thrown away: "a b , c" gives "a b" and
    // "c".
    const auto endItem = [&] {
        flush();
        items << item;
        item.clear();
        blanks.clear();
        started = false;
    };

    qsizetype i = 0;
    const qsizetype n = spelled.size();
    while (i < n) {
        const char c = spelled.at(i++);
        // A quote only switches the state and may stand in mid-item. It marks the item as started,
        // so blanks after an empty pair of quotes count if more follows.
        if (c == '"') {
            keepBlanks();
            quoted = !quoted;
            started = true;
        } else if (c == '\\') {
            if (i >= n)
                break;
            const char e = spelled.at(i++);
            switch (e) {
            case 'a': addChar(u'\a'); break;
            case 'b': addChar(u'\b'); break;
            case 'f': addChar(u'\f'); break;
            case 'n': addChar(u'\n'); break;
            case 'r': addChar(u'\r'); break;
            case 't': addChar(u'\t'); break;
            case 'v': addChar(u'\v'); break;
            case '"': case '\'': case '?': case '\\': addChar(char16_t(e)); break;
            case 'x': {
                unsigned unit = 0;
                // At most four digits fit a UTF-16 unit. The first character that is not a hex
                // digit ends the escape and is read as ordinary text.
                for (int digits = 0; digits < 4 && i < n && HexDigit(spelled.at(i)) >= 0; ++digits)
                    unit = unit * 16 + unsigned(HexDigit(spelled.at(i++)));
                addChar(char16_t(unit));
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    unsigned unit = unsigned(e - '0');
                    // Up to three octal digits, the first already taken: \101 is 1, then 8, then
                    // 65, the letter A.
                    for (int digits = 1; digits < 3 && i < n && spelled.at(i) >= '0' && spelled.at(i) <= '7';
                         ++digits)
                        unit = unit * 8 + unsigned(spelled.at(i++) - '0');
                    addChar(char16_t(unit));
                }
                // Qt's reader drops any other escaped character; so do we.
                break;
            }
        } else if (!quoted && c == ',') {
            endItem();
        } else if (!quoted && c == ';') {
            break;
        } else if (!quoted && IsBlank(c)) {
            if (started)
                blanks += c;
        } else {
            keepBlanks();
            literal += c;
            started = true;
        }
    }
    // The last item has no comma after it. Ending it here also means an empty value gives one
    // empty item, and "a," gives "a" and an empty one.
    endItem();
    return items;
}

// The text of one item, or nothing for Qt's typed forms.
std::optional<QString> ItemText(const QString& item)
{
    if (!item.startsWith(QLatin1Char('@')))
        return item;
    // A doubled @ stands for a literal one at the start of a text; SpellIniValue writes it so.
    if (item.startsWith(QLatin1String("@@")))
        return item.mid(1);
    for (const QLatin1String form : {QLatin1String("@String("), QLatin1String("@ByteArray(")}) {
        // For "@String(abc)", 12 characters with a form of 8, this takes 12 - 8 - 1 = 3 characters
        // from position 8: "abc".
        if (item.startsWith(form) && item.endsWith(QLatin1Char(')')))
            return item.mid(form.size(), item.size() - form.size() - 1);
    }
    return std::nullopt;
}

// The number is not padded, so U+0001 becomes \x1 and a hex digit right after it would be read as
// part of it.
void AppendHexEscape(QByteArray& out, unsigned unit)
{
    out += "\\x";
    out += QByteArray::number(unit, 16);
}

} // namespace

IniEntries ParseIniText(const QByteArray& file)
{
    IniEntries entries;
    QByteArray section;
    qsizetype pos = file.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (pos < file.size()) {
        const QByteArray line = NextLine(file, pos).trimmed();
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            // Without a closing bracket the length is -1, which takes the rest of the line as the
            // name.
            section = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            if (section == "General")
                section.clear();
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        // A line without '=' or with nothing before it is dropped. The first '=' splits, so
        // "a=b=c" stores "b=c" under "a".
        if (equals <= 0)
            continue;
        const QByteArray name = line.left(equals).trimmed();
        const QByteArray key = section.isEmpty() ? name : section + '/' + name;
        // A key met twice keeps its last value.
        entries.insert(QString::fromUtf8(key), line.mid(equals + 1).trimmed());
    }
    return entries;
}

QByteArray FormatIniText(const IniEntries& entries)
{
    // [General] first, then the other sections by name.
    QMap<QByteArray, QByteArray> sections;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const QByteArray key = it.key().toUtf8();
        // The last slash splits the key, so "a/b/c" becomes c in section [a/b], which parses back
        // to the same key. Keys without a slash gather under the empty name, which sorts before
        // the others.
        const qsizetype slash = key.lastIndexOf('/');
        const QByteArray section = slash < 0 ? QByteArray() : key.left(slash);
        sections[section] += key.mid(slash + 1) + '=' + it.value() + '\n';
    }
    QByteArray out;
    for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
        if (!out.isEmpty())
            out += '\n';
        out += '[' + (it.key().isEmpty() ? QByteArray("General") : it.key()) + "]\n";
        out += it.value();
    }
    return out;
}

std::optional<QString> IniValueText(const QByteArray& spelled)
{
    QStringList texts;
    for (const QString& item : Items(spelled)) {
        const auto text = ItemText(item);
        // One item that is not text makes the whole value unreadable; no partial list is returned.
        if (!text)
            return std::nullopt;
        texts << *text;
    }
    return texts.join(QLatin1Char(','));
}

QByteArray SpellIniValue(const QString& text)
{
    // Without the second @, a text such as "@String(x)" would be read back as a typed form and
    // come out as "x".
    const QString marked = text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text;
    QByteArray out;
    QString plain; // spelled as UTF-8 in one piece, so surrogate pairs stay whole
    const auto flush = [&] {
        out += plain.toUtf8();
        plain.clear();
    };
    bool needsQuotes = false;
    bool escapeHexDigit = false; // a hex digit after \xN would read as part of it
    for (qsizetype i = 0; i < marked.size(); ++i) {
        const QChar ch = marked.at(i);
        const char16_t unit = ch.unicode();
        if (ch.isHighSurrogate() && i + 1 < marked.size() && marked.at(i + 1).isLowSurrogate()) {
            escapeHexDigit = false;
            plain += ch;
            plain += marked.at(++i);
            continue;
        }
        // Unquoted, a semicolon would start a comment and a comma would split the text into items.
        if (unit == u';' || unit == u',' || unit == u'=')
            needsQuotes = true;
        // The limit of 0x80 comes before the cast: U+0141 cut to a char would pass for 'A'. plain
        // is empty here because the escape before flushed it, so writing straight to out keeps the
        // order. The flag stays set, and U+0001 followed by "ab" becomes \x1\x61\x62.
        if (escapeHexDigit && unit < 0x80 && HexDigit(char(unit)) >= 0) {
            AppendHexEscape(out, unit);
            continue;
        }
        escapeHexDigit = false;
        const char* named = nullptr;
        switch (unit) {
        case u'\a': named = "\\a"; break;
        case u'\b': named = "\\b"; break;
        case u'\f': named = "\\f"; break;
        case u'\n': named = "\\n"; break;
        case u'\r': named = "\\r"; break;
        case u'\t': named = "\\t"; break;
        case u'\v': named = "\\v"; break;
        case u'"': named = "\\\""; break;
        case u'\\': named = "\\\\"; break;
        default: break;
        }
        if (named) {
            // Text gathered so far must go out before the escape, or the two would change places.
            flush();
            out += named;
        } else if (unit < 0x20 || ch.isSurrogate()) {
            // A half of a pair alone has no UTF-8: it is spelled as its code.
            flush();
            AppendHexEscape(out, unit);
            escapeHexDigit = true;
        } else {
            plain += ch;
        }
    }
    flush();
    // Parsing trims unquoted blanks at both ends, so outer spaces last only inside quotes.
    if (needsQuotes || out.startsWith(' ') || out.endsWith(' ') || out.startsWith('\t') || out.endsWith('\t'))
        out = '"' + out + '"';
    return out;
}
