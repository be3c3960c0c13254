/*
 * Checks how a translation XML file is read, how its texts reach a window, and how bad input is
 * turned away. Bytes are written to a temporary directory or parsed from memory, the root's ZOTA
 * child is looked up, and TObjectTranslate applies it to a fixture window whose title or label is
 * then read back. Refused input is judged on two sides: the exception text must give the reason,
 * and the window title must still be the one the fixture starts with. The size, depth and
 * attribute cases are built from the constants of LanguageFile, so they move along when a limit
 * changes.
 */
#include "FixtureWindow.h"
#include "FormDump.h"

#include "Exception.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>


namespace {

// "Привет" in UTF-8 and in the single-byte Cyrillic code page.
const QByteArray kPrivetUtf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
// Not valid UTF-8: 0xCF announces a two-byte sequence, but the 0xF0 after it is no continuation
// byte.
const QByteArray kPrivet1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";
const QString kPrivet = QStringLiteral("\u041F\u0440\u0438\u0432\u0435\u0442");

// Gives a test its own temporary directory and window, so a title or label changed by one test
// can't be seen by the next.
class LanguageFileTest : public ::testing::Test {
protected:
    // The default name matters: the error checks below look for "language.xml: " in the message.
    QString Write(const QByteArray& bytes, const QString& name = QStringLiteral("language.xml"))
    {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // The QFile destructor closes and flushes the file on return, so the caller can open the
        // path straight away.
        return path;
    }
    // What the main window does at its first show.
    void LoadAndTranslate(const QString& path)
    {
        const LanguageFile file = LanguageFile::Load(path);
        TObjectTranslate(file.Child(QStringLiteral("ZOTA"))).TranslateForm(&w.window);
    }
    // Returns a fixed text when nothing is thrown, so a search for the expected message fails and
    // prints "no exception" instead of passing unnoticed.
    std::string LoadError(const QByteArray& bytes)
    {
        try {
            LoadAndTranslate(Write(bytes));
        } catch (const Exception& e) {
            return e.what();
        }
        return "no exception";
    }
    // The attributes are pasted unescaped into the element for Label1, so a caller can pass raw
    // bytes or even close the element and add markup after it.
    QString LabelAfter(const QByteArray& labelAttributes)
    {
        const LanguageFile file = LanguageFile::Parse(
            "<r><ZOTA><Components><c Name=\"Label1\" " + labelAttributes + "/></Components></ZOTA></r>");
        TObjectTranslate(file.Child(QStringLiteral("ZOTA"))).TranslateForm(&w.window);
        return w.label->text();
    }

    QTemporaryDir dir_;
    FixtureWindow w;
};

// The label becomes the last part of the test name, as in Root/LanguageAttribute.Language/Given,
// so labels must be unique within a suite and use only characters GoogleTest allows in names.
struct LanguageCase {
    const char* label;
    const char* xml;
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type; without it a failure would show the raw bytes of the struct.
void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.label; }

class LanguageAttribute : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(LanguageAttribute, Language)
{
    EXPECT_EQ(LanguageFile::Parse(GetParam().xml).Language(), QLatin1String(GetParam().expected));
}

// The fallback "en" is for a missing attribute alone. One that is present but empty, or holds bad
// bytes, gives an empty language, and "Lang" does not count as a shortened "Language".
INSTANTIATE_TEST_SUITE_P(
    Root, LanguageAttribute,
    ::testing::Values(LanguageCase{"Given", "<Root Language=\"fr\"/>", "fr"},
                      LanguageCase{"NameIgnoresCase", "<Root LANGUAGE=\"de\"/>", "de"},
                      LanguageCase{"Absent", "<Root Lang=\"de\"/>", "en"},
                      LanguageCase{"Empty", "<Root Language=\"\"/>", ""},
                      LanguageCase{"NotUtf8", "<Root Language=\"r\xFF\"/>", ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(LanguageFileTest, RootChildrenByNameFirstWins)
{
    const LanguageFile file = LanguageFile::Parse(
        "<Root><Other/><zota Caption=\"first\"/><ZOTA Caption=\"second\"/><PropertiesPopup/></Root>");
    // Finds the lower-case element although "ZOTA" is asked for: case is ignored, and of two
    // matches the earlier in the document wins, even over the exact spelling.
    EXPECT_EQ(file.Child(QStringLiteral("ZOTA")).attribute(QStringLiteral("Caption")), QStringLiteral("first"));
    EXPECT_FALSE(file.Child(QStringLiteral("propertiespopup")).isNull());
    EXPECT_TRUE(file.Child(QStringLiteral("AboutForm")).isNull());
}

TEST_F(LanguageFileTest, LoadsAFileFromDisk)
{
    // Combines a byte order mark, an XML declaration, CRLF line ends and a comment before the
    // root; none of them may get in the way of the title.
    LoadAndTranslate(Write("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- ru -->\r\n<Root Language=\"ru\">"
                           "<ZOTA Caption=\"" + kPrivetUtf8 + "\"/></Root>\r\n"));
    EXPECT_EQ(w.window.windowTitle(), kPrivet);
}

TEST_F(LanguageFileTest, MissingFileRaisesAnInputError)
{
    EXPECT_THROW(LanguageFile::Load(dir_.filePath(QStringLiteral("none.xml"))), EInOutError);
}

// Values must be UTF-8 whatever the file says of itself.
TEST_F(LanguageFileTest, EncodingDeclarationIsNotFollowed)
{
    const LanguageFile file = LanguageFile::Parse("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"
                                                  "<Root><ZOTA a=\"" + kPrivetUtf8 + "\" b=\"" + kPrivet1251 + "\"/></Root>");
    EXPECT_EQ(file.Child(QStringLiteral("ZOTA")).attribute(QStringLiteral("a")), kPrivet);
    // QString treats null and empty as equal, so this holds whether the attribute was dropped or
    // kept with no text.
    EXPECT_EQ(file.Child(QStringLiteral("ZOTA")).attribute(QStringLiteral("b")), QString());
}

struct Utf8Case {
    const char* label;
    QByteArray attributes;  // on the label's component element
    QString expected;
};

void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.label; }

// Takes the parameter through WithParamInterface because LanguageFileTest is already a
// testing::Test; TestWithParam would bring in a second one.
class Utf8Values : public LanguageFileTest, public ::testing::WithParamInterface<Utf8Case> {};

TEST_P(Utf8Values, InvalidUtf8IsEmpty)
{
    EXPECT_EQ(LabelAfter(GetParam().attributes), GetParam().expected);
}

// The refused forms are an overlong slash (C0 AF), the surrogate U+D800 (ED A0 80), two bytes of a
// three-byte sequence (E2 82) and U+110000 (F4 90 80 80), one past the last code point. One bad
// byte empties the whole value, so the readable "Vitesse " is not kept either.
INSTANTIATE_TEST_SUITE_P(
    Values, Utf8Values,
    ::testing::Values(
        Utf8Case{"Utf8", "Caption=\"" + kPrivetUtf8 + "\"", kPrivet},
        Utf8Case{"SingleByteCyrillic", "Caption=\"" + kPrivet1251 + "\"", QString()},
        Utf8Case{"OneBadByteInText", "Caption=\"Vitesse \xE9 \"", QString()},
        Utf8Case{"Overlong", "Caption=\"\xC0\xAF\"", QString()},
        Utf8Case{"EncodedSurrogate", "Caption=\"\xED\xA0\x80\"", QString()},
        Utf8Case{"Truncated", "Caption=\"ab\xE2\x82\"", QString()},
        Utf8Case{"BeyondUnicode", "Caption=\"\xF4\x90\x80\x80\"", QString()},
        // A replacement character written as valid UTF-8 is a real character.
        Utf8Case{"ReplacementCharacter", "Caption=\"a\xEF\xBF\xBD\"", QStringLiteral("a\uFFFD")},
        Utf8Case{"FourByteSequence", "Caption=\"\xF0\x9F\x8E\xB5\"", QStringLiteral("\U0001F3B5")},
        // Only the bad value is emptied; the next attribute is still read.
        Utf8Case{"NeighbourKept", "Caption=\"" + kPrivet1251 + "\" Text=\"" + kPrivetUtf8 + "\"", kPrivet},
        Utf8Case{"BadBytesElsewhere", "Caption=\"ok\" Hint=\"\xFF\"", QStringLiteral("ok")}),
    [](const auto& info) { return std::string(info.param.label); });

// Variables follow the same rule as captions: the bad Speed value reads as empty, and the
// ElapsedTime after it is still found.
TEST_F(LanguageFileTest, InvalidUtf8VariableIsEmpty)
{
    const LanguageFile file = LanguageFile::Parse("<r><ZOTA><XStoredVariables><Speed Value=\"" + kPrivet1251
                                                  + "\"/><ElapsedTime Value=\"" + kPrivetUtf8
                                                  + "\"/></XStoredVariables></ZOTA></r>");
    const TObjectTranslate translator(file.Child(QStringLiteral("ZOTA")));
    EXPECT_EQ(translator.GetVariable(QStringLiteral("Speed")), QString());
    EXPECT_EQ(translator.GetVariable(QStringLiteral("ElapsedTime")), kPrivet);
}

TEST_F(LanguageFileTest, BadBytesOutsideValuesDoNotMatter)
{
    // The argument ends the label's element itself, adds a comment with a bad byte, and opens an x
    // element that the "/>" from LabelAfter then closes.
    EXPECT_EQ(LabelAfter("Caption=\"ok\"/><!-- \xFF --><x a=\"b\""), QStringLiteral("ok"));
}

struct MalformedCase {
    const char* label;
    QByteArray xml;
    const char* message;  // the reader's own words
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.label; }

class Malformed : public LanguageFileTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(Malformed, RaisesWithTheReadersMessageAndTranslatesNothing)
{
    const std::string error = LoadError(GetParam().xml);
    // An empty expected message is found at position 0 of any text, so the Utf16 case leaves the
    // wording open and relies on the checks for file name, line and title.
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
    EXPECT_NE(error.find("language.xml: "), std::string::npos) << error;
    EXPECT_NE(error.find("(line "), std::string::npos) << error;
    EXPECT_EQ(w.window.windowTitle(), QStringLiteral("TQ MP3 Encoder v0.2.12 beta"));
}

// The Utf16 bytes contain zeros, so their length of 10 is passed explicitly: two for the byte
// order mark and two for each of the four characters. Without it the array would stop at the first
// zero.
INSTANTIATE_TEST_SUITE_P(
    Files, Malformed,
    ::testing::Values(
        // The broken part comes after a good window element: nothing may be applied early.
        MalformedCase{"TagMismatch", "<r><ZOTA Caption=\"x\"/>\n<a></b></r>", "Opening and ending tag mismatch"},
        MalformedCase{"Unclosed", "<r><ZOTA Caption=\"x\"/>", "Premature end of document"},
        MalformedCase{"Empty", "", "Premature end of document"},
        MalformedCase{"TwoRoots", "<r><ZOTA Caption=\"x\"/></r><r/>", "Extra content"},
        MalformedCase{"UndeclaredEntity", "<r><ZOTA Caption=\"&nbsp;\"/></r>", "not declared"},
        MalformedCase{"BadBytesInAName", "<r><ZOTA\xFF Caption=\"x\"/></r>", "Invalid XML name"},
        MalformedCase{"Utf16", QByteArray("\xFF\xFE<\0r\0/\0>\0", 10), ""}),
    [](const auto& info) { return std::string(info.param.label); });

// Entities could read other files or expand without bound; no declaration is accepted.
TEST_F(LanguageFileTest, ExternalEntityIsNotResolved)
{
    // The file really exists and its URI is valid, so a reader that followed the entity would find
    // the text. It has its own name because LoadError writes language.xml into the same directory.
    const QString secret = Write("top secret words", QStringLiteral("secret.txt"));
    const QByteArray uri = QUrl::fromLocalFile(secret).toEncoded();
    const std::string error = LoadError(
        "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY s SYSTEM \"" + uri + "\">]>\n"
        "<r><ZOTA Caption=\"&s;\"><XStoredVariables><Speed Value=\"&s;\"/></XStoredVariables>&s;</ZOTA></r>");
    EXPECT_NE(error.find("Document type declarations are not allowed"), std::string::npos) << error;
    // The refusal must not quote the file's content in its message either.
    EXPECT_EQ(error.find("secret words"), std::string::npos);
    EXPECT_EQ(w.window.windowTitle(), QStringLiteral("TQ MP3 Encoder v0.2.12 beta"));
}

// Each entity repeats the one before ten times, so the caption would grow to 10 * 10 * 10 = 1000
// characters. That is small enough to be harmless, which shows the declaration itself is refused
// and not the size.
TEST_F(LanguageFileTest, EntityExpansionIsRefused)
{
    const std::string error = LoadError(
        "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><r><ZOTA Caption=\"&c;\"/></r>");
    EXPECT_NE(error.find("Document type declarations are not allowed"), std::string::npos) << error;
    EXPECT_EQ(w.window.windowTitle(), QStringLiteral("TQ MP3 Encoder v0.2.12 beta"));
}

// A good window element first, then what is under test: nothing may be applied early.
QByteArray AfterAGoodWindow(const QByteArray& rest)
{
    return "<r><ZOTA Caption=\"translated\"/>" + rest + "</r>";
}

// The root takes one level, so Nested(3) holds two "a" elements inside it.
QByteArray Nested(int depth)  // the root counts as the first level
{
    return AfterAGoodWindow(QByteArray("<a>").repeated(depth - 1) + QByteArray("</a>").repeated(depth - 1));
}

// Attributes are numbered because XML forbids the same name twice in one element; Element(2) gives
// <a a0="" a1=""/>.
QByteArray Element(int attributes, const QByteArray& value = QByteArray())
{
    QByteArray xml = "<a";
    for (int i = 0; i < attributes; ++i)
        xml += " a" + QByteArray::number(i) + "=\"" + value + "\"";
    return xml + "/>";
}

QByteArray Sized(qsizetype bytes)  // padded by a comment to exactly this size
{
    // Measures the document around an empty comment, 42 bytes here, so Sized(100) is filled with
    // 58 letters. The size asked for must not be smaller than this frame.
    const qsizetype frame = AfterAGoodWindow("<!---->").size();
    return AfterAGoodWindow("<!--" + QByteArray(bytes - frame, 'x') + "-->");
}

struct LimitCase {
    const char* label;
    QByteArray xml;
    const char* refusal;  // nullptr: accepted and applied
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.label; }

class LanguageFileLimits : public LanguageFileTest, public ::testing::WithParamInterface<LimitCase> {};

// Crafted files used to freeze the start-up for 8 to 27 seconds; each is now
// refused where it first passes a limit.
TEST_P(LanguageFileLimits, WithinIsAppliedPastIsRefusedQuicklyTranslatingNothing)
{
    // Written outside the try block, so the exception caught below can come only from loading or
    // translating.
    const QString path = Write(GetParam().xml);
    std::string error = "no exception";
    try {
        LoadAndTranslate(path);
    } catch (const Exception& e) {
        error = e.what();
    }
    if (!GetParam().refusal) {
        EXPECT_EQ(error, "no exception");
        // Checking the title as well as the missing exception shows that a file exactly at a limit
        // is really applied.
        EXPECT_EQ(w.window.windowTitle(), QStringLiteral("translated"));
        return;
    }
    EXPECT_NE(error.find(GetParam().refusal), std::string::npos) << error;
    EXPECT_NE(error.find("language.xml: "), std::string::npos) << error;
    EXPECT_EQ(w.window.windowTitle(), QStringLiteral("TQ MP3 Encoder v0.2.12 beta"));
}

constexpr int kDepth = LanguageFile::MaxDepth;
constexpr int kAttributes = LanguageFile::MaxAttributesPerElement;
constexpr qsizetype kBytes = LanguageFile::MaxFileBytes;
const char* const kTooDeep = "levels are not allowed";
const char* const kCrowded = "attributes are not allowed";

// Each limit is tried at its exact value and one past it, so an off-by-one error in either
// direction fails. The huge cases go far beyond, and CountIsPerElement puts two full elements side
// by side to show that the count starts again.
INSTANTIATE_TEST_SUITE_P(
    Files, LanguageFileLimits,
    ::testing::Values(
        LimitCase{"DeepestAccepted", Nested(kDepth), nullptr},
        LimitCase{"OneLevelTooDeep", Nested(kDepth + 1), kTooDeep},
        LimitCase{"HundredThousandLevels", Nested(100000), kTooDeep},
        LimitCase{"MostAttributesAccepted", AfterAGoodWindow(Element(kAttributes)), nullptr},
        LimitCase{"OneAttributeTooMany", AfterAGoodWindow(Element(kAttributes + 1)), kCrowded},
        LimitCase{"FiftyThousandAttributes", AfterAGoodWindow(Element(50000)), kCrowded},
        // Brackets and the other quote inside values must not end the count early.
        LimitCase{"ValuesHoldingBracketsAndQuotes", AfterAGoodWindow(Element(kAttributes + 1, "'>'")), kCrowded},
        LimitCase{"CountIsPerElement", AfterAGoodWindow(Element(kAttributes) + Element(kAttributes)), nullptr},
        LimitCase{"CommentsAreNotCounted", AfterAGoodWindow("<!--" + Element(kAttributes + 1) + "-->"), nullptr},
        LimitCase{"LargestAccepted", Sized(kBytes), nullptr},
        LimitCase{"OneByteTooLarge", Sized(kBytes + 1), "bytes are not allowed"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
