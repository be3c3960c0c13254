#include "LanguageFile.h"

#include "ElementLookup.h"
#include "support/Exception.h"

#include <QDomProcessingInstruction>
#include <QFile>
#include <QStringList>
#include <QStringView>
#include <QXmlStreamReader>

#include <vector>

namespace {

struct ReadElement {
    QString name;
    QList<QPair<QString, QString>> attributes;  // document order
    int parent;                                 // index into the list, -1 for the root
};

// Decodes UTF-8 strictly; every byte that is not part of a valid sequence
// becomes `bad`, so two decodings with different stand-ins differ exactly there.
QString DecodeUtf8(const QByteArray& bytes, char16_t bad)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    QString out;
    out.reserve(n);
    qsizetype i = 0;
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        i = 3;
    while (i < n) {
        const unsigned lead = p[i];
        if (lead < 0x80) {
            out.append(QChar(char16_t(lead)));
            ++i;
            continue;
        }
        int length = 0;
        char32_t code = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
        }
        bool valid = length != 0 && i + length <= n;
        for (int k = 1; valid && k < length; ++k) {
            const unsigned next = p[i + k];
            if ((next & 0xC0) != 0x80)
                valid = false;
            else
                code = (code << 6) | (next & 0x3F);
        }
        if (valid) {
            const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
            const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
            valid = !overlong && !surrogate && code <= 0x10FFFF;
        }
        if (!valid) {
            out.append(QChar(bad));
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(code)));
            out.append(QChar(QChar::lowSurrogate(code)));
        } else {
            out.append(QChar(char16_t(code)));
        }
        i += length;
    }
    return out;
}

[[noreturn]] void Refuse(const QString& sourceName, const QString& message)
{
    const QString text = sourceName.isEmpty() ? message : sourceName + QStringLiteral(": ") + message;
    throw Exception(text.toStdString());
}

[[noreturn]] void Fail(const QString& sourceName, const QString& message, qint64 line, qint64 column)
{
    Refuse(sourceName, QStringLiteral("%1 (line %2, column %3)").arg(message).arg(line).arg(column));
}

// Skips a tag's quoted values from `at` (just after its "<") to its closing
// ">"; false as soon as it has more than the limit. Quotes only occur in a
// tag's values, so in a well-formed file this counts its attributes exactly.
bool TagWithinAttributeLimit(QStringView text, qsizetype& at)
{
    int values = 0;
    while (at < text.size() && text[at] != u'>') {
        const QChar c = text[at++];
        if (c != u'"' && c != u'\'')
            continue;
        const qsizetype close = text.indexOf(c, at);
        at = close < 0 ? text.size() : close + 1;
        if (++values > LanguageFile::MaxAttributesPerElement)
            return false;
    }
    return true;
}

// The reader compares each attribute with all others of its element before it
// reports the element, so the count has to be taken ahead of it. Returns the
// offset of the first tag with too many attributes, or -1.
qsizetype FirstCrowdedTag(QStringView text)
{
    qsizetype at = 0;
    // The end is searched after the opening, where the reader searches it.
    const auto past = [&](QStringView opening, QStringView end) {
        const qsizetype found = text.indexOf(end, at + opening.size());
        return found < 0 ? text.size() : found + end.size();
    };
    while ((at = text.indexOf(u'<', at)) >= 0) {
        const qsizetype tag = at++;
        const QStringView rest = text.sliced(at);
        if (rest.startsWith(u"!--"))
            at = past(u"!--", u"-->");
        else if (rest.startsWith(u"![CDATA["))
            at = past(u"![CDATA[", u"]]>");
        else if (rest.startsWith(u'?'))
            at = past(u"?", u"?>");
        else if (rest.startsWith(u'!'))
            return -1;  // a declaration: the reader stops there before any later tag
        else if (!TagWithinAttributeLimit(text, at))
            return tag;
    }
    return -1;
}

void RefuseCrowdedTags(QStringView text, const QString& sourceName)
{
    const qsizetype tag = FirstCrowdedTag(text);
    if (tag < 0)
        return;
    const QStringView before = text.first(tag);
    Fail(sourceName,
         QStringLiteral("Elements with more than %1 attributes are not allowed.")
             .arg(LanguageFile::MaxAttributesPerElement),
         before.count(u'\n') + 1, tag - before.lastIndexOf(u'\n') - 1);
}

std::vector<ReadElement> ReadElements(const QString& text, const QString& sourceName)
{
    std::vector<ReadElement> elements;
    std::vector<int> open;
    // A string input makes the reader ignore any encoding declaration: the file is UTF-8.
    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            // Entity declarations are the only way a file could pull in other
            // files or blow up on expansion; a language file has no use for them.
            Fail(sourceName, QStringLiteral("Document type declarations are not allowed."),
                 reader.lineNumber(), reader.columnNumber());
        case QXmlStreamReader::StartElement: {
            if (open.size() >= std::size_t(LanguageFile::MaxDepth))
                Fail(sourceName,
                     QStringLiteral("Elements nested deeper than %1 levels are not allowed.")
                         .arg(LanguageFile::MaxDepth),
                     reader.lineNumber(), reader.columnNumber());
            ReadElement element;
            element.name = reader.qualifiedName().toString();
            element.parent = open.empty() ? -1 : open.back();
            const QXmlStreamAttributes attributes = reader.attributes();
            for (const QXmlStreamAttribute& attribute : attributes)
                element.attributes.append({attribute.qualifiedName().toString(), attribute.value().toString()});
            open.push_back(int(elements.size()));
            elements.push_back(std::move(element));
            break;
        }
        case QXmlStreamReader::EndElement:
            open.pop_back();
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        Fail(sourceName, reader.errorString(), reader.lineNumber(), reader.columnNumber());
    return elements;
}

}  // namespace

LanguageFile LanguageFile::Load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()).toStdString());
    // One byte past the limit is enough for Parse to refuse the file.
    const QByteArray bytes = file.read(MaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw EInOutError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()).toStdString());
    return Parse(bytes, path);
}

LanguageFile LanguageFile::Parse(const QByteArray& bytes, const QString& sourceName)
{
    if (bytes.size() > MaxFileBytes)
        Refuse(sourceName, QStringLiteral("Files larger than %1 bytes are not allowed.").arg(MaxFileBytes));
    // Read twice with different stand-ins for bytes that are not UTF-8: a value
    // that differs between the readings held such bytes and counts as empty.
    const QString text = DecodeUtf8(bytes, u'\uFFFD');
    RefuseCrowdedTags(text, sourceName);
    const std::vector<ReadElement> elements = ReadElements(text, sourceName);
    const std::vector<ReadElement> check = ReadElements(DecodeUtf8(bytes, u'\uFFFC'), sourceName);
    if (check.size() != elements.size())
        throw Exception("The language file reads differently on a second pass.");

    LanguageFile result;
    QDomDocument& document = result.document_;
    std::vector<QDomElement> built;
    built.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const ReadElement& element = elements[i];
        QDomElement node = document.createElement(element.name);
        QStringList order;
        for (qsizetype k = 0; k < element.attributes.size(); ++k) {
            const auto& [name, value] = element.attributes[k];
            const bool valid = k < check[i].attributes.size() && check[i].attributes[k].second == value;
            node.setAttribute(name, valid ? value : QString());
            order.append(name);
        }
        if (!order.isEmpty())
            node.appendChild(document.createProcessingInstruction(
                QLatin1String(kAttributeOrderTarget), order.join(QLatin1Char(' '))));
        if (element.parent < 0)
            document.appendChild(node);
        else
            built[std::size_t(element.parent)].appendChild(node);
        built.push_back(node);
    }
    return result;
}

QString LanguageFile::Language() const
{
    bool found = false;
    const QString language = AttributeNamed(document_.documentElement(), QStringLiteral("Language"), &found);
    return found ? language : QStringLiteral("en");
}

QDomElement LanguageFile::Child(const QString& name) const
{
    return ChildNamed(document_.documentElement(), name);
}
