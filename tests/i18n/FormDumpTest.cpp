/*
 * Parses small language files written as strings, applies them to a fresh window and compares the
 * widgets' Qt properties with the expected values. Zota and Components wrap a fragment into a
 * whole document, so that a test spells only the part it is about. The fixture's Translate and
 * Variable parse that document into file_ and give its ZOTA element to a translator, which changes
 * the window or looks up a text. Tables of cases run one test body over property names, column
 * counts, variable lookups and failures.
 */
#include "FixtureWindow.h"
#include "FormDump.h"

#include "Exception.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// The main window's element with the given content inside.
QByteArray Zota(const QByteArray& content, const QByteArray& attributes = QByteArray())
{
    // The attributes land in the start tag of ZOTA itself, and the content becomes its children in
    // the order given, which matters to the tests on nesting.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Language Language=\"fr\">\n<ZOTA " + attributes + ">"
           + content + "</ZOTA>\n</Language>\n";
}

QByteArray Components(const QByteArray& elements)
{
    return "<Components>" + elements + "</Components>";
}

class FormDumpTest : public ::testing::Test {
protected:
    // Leaves the parsed file in file_, so a test can query it afterwards. A second call works on
    // the same window and finds there what the first one changed. Exceptions pass through to the
    // test.
    void Translate(const QByteArray& xml)
    {
        file_ = LanguageFile::Parse(xml);
        TObjectTranslate(file_.Child(QStringLiteral("ZOTA"))).TranslateForm(&w.window);
    }
    // Looks a text up without translating the window.
    QString Variable(const QByteArray& xml, const QString& name)
    {
        file_ = LanguageFile::Parse(xml);
        return TObjectTranslate(file_.Child(QStringLiteral("ZOTA"))).GetVariable(name);
    }
    QStringList Captions() const
    {
        QStringList captions;
        for (int i = 0; i < w.list->columnCount(); ++i)
            captions.append(w.list->headerItem()->text(i));
        return captions;
    }

    // GoogleTest makes a new fixture object for each test, so each starts with the window's
    // original texts.
    FixtureWindow w;
    LanguageFile file_;
};

// These attributes stand on the window's own element, outside any Components list. The window
// starts at 793 x 574, so both numbers have to change.
TEST_F(FormDumpTest, WindowCaptionAndGeometry)
{
    Translate(Zota("", "Caption=\"Encodeur\" Width=\"640\" Height=\"480\""));
    EXPECT_EQ(w.window.windowTitle(), QStringLiteral("Encodeur"));
    EXPECT_EQ(w.window.size(), QSize(640, 480));
}

// One toolkit property name applied to one component, and the Qt property it must reach.
struct PropertyCase {
    // Becomes part of the test's name, so it has to be unique within the table and hold only
    // letters, digits and underscores.
    const char* label;
    // Spelled exactly as in FixtureWindow, because the test also finds the object with findChild,
    // which respects case.
    const char* component;
    const char* attributes;
    const char* qtProperty;
    // Holds the type the property has, such as an int for value or a QKeySequence for shortcut,
    // since it is compared with what property() returns.
    QVariant expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a failed case
// instead of the bytes of the struct.
void PrintTo(const PropertyCase& c, std::ostream* os) { *os << c.label; }

class PropertyMapping : public FormDumpTest, public ::testing::WithParamInterface<PropertyCase> {};

TEST_P(PropertyMapping, ReachesTheQtProperty)
{
    const PropertyCase& c = GetParam();
    // The element's own name, c here, plays no part: the Name attribute picks the component.
    // ActionCaption, for example, gives <c Name="AddFiles" Caption="Ajouter"/>.
    Translate(Zota(Components(QByteArray("<c Name=\"") + c.component + "\" " + c.attributes + "/>")));
    QObject* object = w.window.findChild<QObject*>(QLatin1String(c.component));
    // Stops the test here, because the next line uses the pointer.
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->property(c.qtProperty), c.expected);
}

// One attribute can reach different properties: Caption is the text of a label, an action or a
// check box but the title of a menu or a group box, and Hint sets both the tool tip and the status
// tip of an action. Conversion is lenient about case and blanks, so " 42" gives 42 and "TRUE"
// gives true. Flags are key names joined with |. The last row has both Name and NAME, which XML
// treats as two different attributes.
INSTANTIATE_TEST_SUITE_P(
    Aliases, PropertyMapping,
    ::testing::Values(
        PropertyCase{"ActionCaption", "AddFiles", "Caption=\"Ajouter\"", "text", QStringLiteral("Ajouter")},
        PropertyCase{"ActionHintTip", "AddFiles", "Hint=\"Ajoute des fichiers\"", "toolTip", QStringLiteral("Ajoute des fichiers")},
        PropertyCase{"ActionHintStatus", "AddFiles", "Hint=\"Ajoute des fichiers\"", "statusTip", QStringLiteral("Ajoute des fichiers")},
        PropertyCase{"MenuCaption", "Help1", "Caption=\"Aide\"", "title", QStringLiteral("Aide")},
        PropertyCase{"LabelCaption", "Label1", "Caption=\"Vitesse :\"", "text", QStringLiteral("Vitesse :")},
        PropertyCase{"GroupCaption", "GroupBox1", "Caption=\"Mode\u00a0!\"", "title", QStringLiteral("Mode\u00a0!")},
        PropertyCase{"ButtonCaption", "DeleteSource", "Caption=\"Effacer\"", "text", QStringLiteral("Effacer")},
        PropertyCase{"EditText", "Edit1", "Text=\"dossier\"", "text", QStringLiteral("dossier")},
        PropertyCase{"MemoText", "Memo1", "Text=\"notes fr\"", "plainText", QStringLiteral("notes fr")},
        PropertyCase{"IntegerAnyCase", "SpinEdit1", "value=\" 42\"", "value", QVariant(42)},
        PropertyCase{"Boolean", "DeleteSource", "Checked=\"TRUE\"", "checked", QVariant(true)},
        PropertyCase{"ActionShortcut", "AddFiles", "ShortCut=\"Ctrl+Shift+O\"", "shortcut",
                     QVariant::fromValue(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O))},
        PropertyCase{"ActionVisible", "StartEncoding", "Visible=\"false\"", "visible", QVariant(false)},
        PropertyCase{"ActionEnabled", "StartEncoding", "Enabled=\"False\"", "enabled", QVariant(false)},
        PropertyCase{"Flags", "Label1", "Alignment=\"AlignRight|AlignVCenter\"", "alignment",
                     QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter))},
        PropertyCase{"Enumeration", "ListView1", "SelectionMode=\"ExtendedSelection\"", "selectionMode",
                     QVariant::fromValue(QAbstractItemView::ExtendedSelection)},
        PropertyCase{"CharacterReference", "Label1", "Caption=\"&#1046;&amp;&lt;&#x4E2D;\"", "text",
                     QStringLiteral("\u0416&<\u4E2D")},
        PropertyCase{"Cyrillic", "Label1", "Caption=\"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\"", "text",
                     QStringLiteral("\u041F\u0440\u0438\u0432\u0435\u0442")},
        // The name picks the component; it must never rename it.
        PropertyCase{"NameNotAssigned", "Label1", "NAME=\"label1\"", "objectName", QStringLiteral("Label1")}),
    [](const auto& info) { return std::string(info.param.label); });

// Puts the elements that match nothing between two that do, so the last caption arrives only if
// the walk goes on past them. The window's title is checked because a missing or empty name must
// not fall back to the window itself.
TEST_F(FormDumpTest, ComponentNamesIgnoreCaseAndUnknownOnesAreSkipped)
{
    Translate(Zota(Components("<a Name=\"addfiles\" Caption=\"Ajouter\" Unknown=\"x\"/>"
                              "<b Name=\"NoSuchComponent\" Caption=\"lost\"/>"
                              "<c Caption=\"no name\"/>"
                              "<d Name=\"\" Caption=\"empty name\"/>"
                              "<e Name=\"LABEL1\" Caption=\"Vitesse\"/>")));
    EXPECT_EQ(w.addFiles->text(), QStringLiteral("Ajouter"));
    EXPECT_EQ(w.label->text(), QStringLiteral("Vitesse"));
    EXPECT_EQ(w.window.windowTitle(), QStringLiteral("TQ MP3 Encoder v0.2.12 beta"));
}

// Both names exist below the main window in the object tree, but the dialog is a window of its
// own, so neither it nor its label may change.
TEST_F(FormDumpTest, ComponentsOfAnotherWindowAreNotReached)
{
    Translate(Zota(Components("<a Name=\"DialogLabel\" Caption=\"changed\"/><b Name=\"PropertiesPopup\" Caption=\"x\"/>")));
    EXPECT_EQ(w.dialogLabel->text(), QStringLiteral("Bitrate"));
    EXPECT_EQ(w.dialog->windowTitle(), QString());
}

// A component's element can hold a Components list of its own; here the group box gets its caption
// and the label inside it is translated too.
TEST_F(FormDumpTest, NestedComponentsListOfAComponent)
{
    Translate(Zota(Components("<g Name=\"GroupBox1\" Caption=\"Groupe\"><Components><l Name=\"Label2\" "
                              "Caption=\"Dedans\"/></Components></g>")));
    EXPECT_EQ(w.group->title(), QStringLiteral("Groupe"));
    EXPECT_EQ(w.groupLabel->text(), QStringLiteral("Dedans"));
}

// Caption and Text both write the text of these widgets, and Hint and ToolTip both write the tool
// tip, so the later attribute of each pair wins. Label1 gets "1" and then "2"; Edit1 has the
// reverse order and ends with "1" and "3".
TEST_F(FormDumpTest, AttributesApplyInDocumentOrder)
{
    Translate(Zota(Components("<a Name=\"Label1\" Caption=\"1\" Text=\"2\" Hint=\"3\" ToolTip=\"4\"/>"
                              "<b Name=\"Edit1\" ToolTip=\"4\" Hint=\"3\" Text=\"2\" Caption=\"1\"/>")));
    EXPECT_EQ(w.label->text(), QStringLiteral("2"));
    EXPECT_EQ(w.label->toolTip(), QStringLiteral("4"));
    EXPECT_EQ(w.edit->text(), QStringLiteral("1"));
    EXPECT_EQ(w.edit->toolTip(), QStringLiteral("3"));
}

// The items go to the columns by position. Four items meet six columns, so Bytes and BPS keep
// their captions, and the second item has no Width, so that column stays at 110.
TEST_F(FormDumpTest, ColumnCaptionsAndWidths)
{
    Translate(Zota(Components("<lv Name=\"ListView1\"><Columns Type=\"Collection\"><w>"
                              "<i Caption=\"Nom\" Width=\"120\"/><i Caption=\"Chemin\" Hint=\"source\"/>"
                              "<i Caption=\"Destination\" Width=\"300\"/>"
                              "<i Caption=\"\xD0\x9F\xD1\x83\xD1\x82\xD1\x8C\" Visible=\"false\"/>"
                              "</w></Columns></lv>")));
    EXPECT_EQ(Captions(), (QStringList{QStringLiteral("Nom"), QStringLiteral("Chemin"), QStringLiteral("Destination"),
                                       QStringLiteral("\u041F\u0443\u0442\u044C"), QStringLiteral("Bytes"),
                                       QStringLiteral("BPS")}));
    EXPECT_EQ(w.list->columnWidth(0), 120);
    EXPECT_EQ(w.list->columnWidth(1), FixtureWindow::kColumnWidth0 + 10);
    EXPECT_EQ(w.list->columnWidth(2), 300);
    EXPECT_EQ(w.list->headerItem()->toolTip(1), QStringLiteral("source"));
    EXPECT_TRUE(w.list->isColumnHidden(3));
}

// A wrapper of n items on the six columns changes min(n, 6) of them.
class WrapperSize : public FormDumpTest, public ::testing::WithParamInterface<int> {};

TEST_P(WrapperSize, ChangesOnlyTheColumnsItHas)
{
    // With 3 items, columns 0 to 2 become C0 to C2 with widths 50 to 52, while columns 3 to 5 keep
    // their captions and their widths of 130 to 150.
    const int children = GetParam();
    QByteArray items;
    QStringList expected = FixtureWindow::kColumnCaptions;
    for (int i = 0; i < children; ++i) {
        items += "<i Caption=\"C" + QByteArray::number(i) + "\" Width=\"" + QByteArray::number(50 + i) + "\"/>";
        // With 8 items, C6 and C7 have no column to go to, and the expected list must not be
        // indexed past its six entries.
        if (i < expected.size())
            expected[i] = QStringLiteral("C%1").arg(i);
    }
    Translate(Zota(Components("<lv Name=\"ListView1\"><Columns Type=\"Collection\"><w>" + items + "</w></Columns></lv>")));
    EXPECT_EQ(Captions(), expected);
    // A width of 50 + i never equals the starting 100 + 10 * i, so a column that was missed or
    // wrongly changed shows up.
    for (int i = 0; i < w.list->columnCount(); ++i)
        EXPECT_EQ(w.list->columnWidth(i), i < children ? 50 + i : FixtureWindow::kColumnWidth0 + 10 * i) << i;
}

// No items, fewer than the columns, exactly as many, and more.
INSTANTIATE_TEST_SUITE_P(Counts, WrapperSize, ::testing::Values(0, 3, 6, 8));

// Components comes second below ZOTA here, so it is not entered and the label keeps its text. The
// variables are still found, as their lookup does not depend on this nesting.
TEST_F(FormDumpTest, OnlyTheFirstChildOpensANesting)
{
    const QByteArray xml = Zota("<XStoredVariables><Speed Value=\"Vitesse\"/></XStoredVariables>"
                                + Components("<a Name=\"Label1\" Caption=\"changed\"/>"));
    Translate(xml);
    EXPECT_EQ(w.label->text(), QStringLiteral("Speed:"));
    // Uses the file that Translate left in file_.
    EXPECT_EQ(TObjectTranslate(file_.Child(QStringLiteral("ZOTA"))).GetVariable(QStringLiteral("Speed")),
              QStringLiteral("Vitesse"));
}

// Component and attribute names ignore case, but the element name Components and the value
// Collection have to match letter for letter.
TEST_F(FormDumpTest, NestingNamesAreComparedExactly)
{
    Translate(Zota("<components><a Name=\"Label1\" Caption=\"changed\"/></components>"));
    EXPECT_EQ(w.label->text(), QStringLiteral("Speed:"));
    Translate(Zota(Components("<lv Name=\"ListView1\"><Columns Type=\"collection\"><w><i Caption=\"Nom\"/></w>"
                              "</Columns></lv><lv2 Name=\"ListView1\"><Columns type=\"Collection\"><w>"
                              "<i Caption=\"Name2\"/></w></Columns></lv2>")));
    // The attribute name "type" is found whatever its case; its value is not.
    EXPECT_EQ(Captions().first(), QStringLiteral("Name2"));
}

// The same element is a component list and, by its Type, a collection. EXPECT_THROW catches the
// exception, so the label can still be checked after it.
TEST_F(FormDumpTest, ComponentsThatAreAlsoACollectionElementRaise)
{
    EXPECT_THROW(Translate(Zota("<Components Type=\"Collection\"><a Name=\"Label1\" Caption=\"x\"/></Components>")),
                 Exception);
    // The components list was applied before the collection step failed.
    EXPECT_EQ(w.label->text(), QStringLiteral("x"));
}

struct VariableCase {
    // Names the test, under the same rules as the label of PropertyCase.
    const char* label;
    const char* variables;  // children of the window element
    const char* name;
    // UTF-8 text; empty when the lookup finds nothing. QString treats a null and an empty string
    // as equal, so the two cases are not told apart.
    const char* expected;
};

void PrintTo(const VariableCase& c, std::ostream* os) { *os << c.label; }

class Variables : public FormDumpTest, public ::testing::WithParamInterface<VariableCase> {};

TEST_P(Variables, GetVariable)
{
    const VariableCase& c = GetParam();
    // The Cyrillic case spells its text as UTF-8 bytes, which fromUtf8 decodes; the names looked
    // up are plain ASCII.
    EXPECT_EQ(Variable(Zota(c.variables), QLatin1String(c.name)), QString::fromUtf8(c.expected));
}

// The first match decides at each level: the first XStoredVariables element, the first child with
// the name, and its first Value attribute, all regardless of case. In OnlyTheFirstVariablesElement
// the first element is empty, so Other stays unfound although the second one has it.
INSTANTIATE_TEST_SUITE_P(
    Lookups, Variables,
    ::testing::Values(
        VariableCase{"Plain", "<XStoredVariables><Speed Value=\"Vitesse\"/></XStoredVariables>", "Speed", "Vitesse"},
        VariableCase{"NamesIgnoreCase", "<xstoredvariables><SPEED value=\"Vitesse\"/></xstoredvariables>", "speed", "Vitesse"},
        VariableCase{"AnyPosition", "<Components/><Other/><XStoredVariables><AskForExitLocale Value=\"Quitter ?\"/>"
                                    "</XStoredVariables>", "AskForExitLocale", "Quitter ?"},
        VariableCase{"FirstElementWins", "<XStoredVariables><Speed Value=\"1\"/><speed Value=\"2\"/></XStoredVariables>"
                                         "<XStoredVariables><Other Value=\"3\"/></XStoredVariables>", "Speed", "1"},
        VariableCase{"OnlyTheFirstVariablesElement", "<XStoredVariables/><XStoredVariables><Other Value=\"3\"/>"
                                                     "</XStoredVariables>", "Other", ""},
        VariableCase{"FirstAttributeWins", "<XStoredVariables><Speed value=\"a\" VALUE=\"b\"/></XStoredVariables>", "Speed", "a"},
        VariableCase{"Missing", "<XStoredVariables><Speed Value=\"Vitesse\"/></XStoredVariables>", "ElapsedTime", ""},
        VariableCase{"EmptyValue", "<XStoredVariables><Speed Value=\"\"/></XStoredVariables>", "Speed", ""},
        VariableCase{"NoValue", "<XStoredVariables><Speed Text=\"x\"/></XStoredVariables>", "Speed", ""},
        VariableCase{"NoVariablesElement", "", "Speed", ""},
        VariableCase{"Cyrillic", "<XStoredVariables><Speed Value=\"\xD0\xA1\xD0\xBA\xD0\xBE\xD1\x80\xD0\xBE\xD1\x81\xD1\x82\xD1\x8C\"/>"
                                 "</XStoredVariables>", "Speed", "\xD0\xA1\xD0\xBA\xD0\xBE\xD1\x80\xD0\xBE\xD1\x81\xD1\x82\xD1\x8C"}),
    [](const auto& info) { return std::string(info.param.label); });

// The file has no PropertiesPopup element, so the translator is built on an element that is not
// there. It then has to leave the window alone, accept a null window and return empty texts.
TEST_F(FormDumpTest, MissingWindowElementTranslatesNothing)
{
    file_ = LanguageFile::Parse(Zota(Components("<a Name=\"Label1\" Caption=\"x\"/>")));
    const TObjectTranslate translator(file_.Child(QStringLiteral("PropertiesPopup")));
    translator.TranslateForm(&w.window);
    translator.TranslateForm(nullptr);
    EXPECT_EQ(w.label->text(), QStringLiteral("Speed:"));
    EXPECT_EQ(translator.GetVariable(QStringLiteral("Speed")), QString());
}

// A value that does not convert stops the translation where it stands.
struct FailureCase {
    const char* label;
    const char* failing;  // a component element
    // Only a part of the exception's text, so the rest of the wording is free to change.
    const char* message;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.label; }

class Failures : public FormDumpTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Failures, RaiseAndStop)
{
    // The failing element stands between two good ones: the first shows that earlier changes stay,
    // the last that nothing after the failure is applied. The QByteArray is needed because two C
    // strings cannot be joined with +.
    const QByteArray xml = Zota(Components("<a Name=\"Label1\" Caption=\"before\"/>" + QByteArray(GetParam().failing)
                                           + "<c Name=\"AddFiles\" Caption=\"after\"/>"));
    try {
        Translate(xml);
        // FAIL returns from the test, so the checks below run only after an exception.
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
    EXPECT_EQ(w.label->text(), QStringLiteral("before"));
    EXPECT_EQ(w.addFiles->text(), QStringLiteral("Add files"));
}

// The rows cover values that do not convert, such as 99999999999, which is too large for a 32-bit
// int, and properties that cannot take text: a string list, an object pointer and the read-only
// isActiveWindow. The last two rows ask for a collection that is not there: a label has no
// Columns, and the tree's ColumnCount is a plain number.
INSTANTIATE_TEST_SUITE_P(
    Values, Failures,
    ::testing::Values(
        FailureCase{"LettersForANumber", "<b Name=\"SpinEdit1\" Value=\"abc\"/>", "not a valid integer"},
        FailureCase{"NumberOutOfRange", "<b Name=\"SpinEdit1\" Value=\"99999999999\"/>", "not a valid integer"},
        FailureCase{"NotABoolean", "<b Name=\"DeleteSource\" Checked=\"yes\"/>", "not a valid boolean"},
        FailureCase{"NotAnEnumerationKey", "<b Name=\"ListView1\" SelectionMode=\"Lots\"/>", "not a valid value of SelectionMode"},
        FailureCase{"LettersForAWidth", "<b Name=\"Label1\" Width=\"wide\"/>", "not a valid integer"},
        FailureCase{"ListOfStrings", "<b Name=\"Panel1\" Lines=\"a,b\"/>", "holds an object or a list"},
        FailureCase{"Object", "<b Name=\"Panel1\" Partner=\"Label1\"/>", "holds an object or a list"},
        FailureCase{"ReadOnly", "<b Name=\"Label1\" IsActiveWindow=\"true\"/>", "read-only"},
        FailureCase{"ColumnWidth", "<b Name=\"ListView1\"><Columns Type=\"Collection\"><w><i Width=\"x\"/></w>"
                                   "</Columns></b>", "not a valid integer"},
        FailureCase{"NotACollection", "<b Name=\"Label1\"><Columns Type=\"Collection\"><w><i Caption=\"x\"/></w>"
                                      "</Columns></b>", "Columns is not a collection property of Label1"},
        FailureCase{"PropertyIsNoCollection", "<b Name=\"ListView1\"><ColumnCount Type=\"Collection\"><w/>"
                                              "</ColumnCount></b>", "ColumnCount is not a collection property"}),
    [](const auto& info) { return std::string(info.param.label); });

// The same rule inside one element: Suffix comes before the bad Value and stays, Hint comes after
// it and is never assigned.
TEST_F(FormDumpTest, StopsWithinAnElementKeepingWhatWasAssigned)
{
    try {
        Translate(Zota(Components("<b Name=\"SpinEdit1\" Suffix=\" kb\" Value=\"abc\" Hint=\"never\"/>")));
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
    }
    EXPECT_EQ(w.spin->suffix(), QStringLiteral(" kb"));
    // The tool tip was empty from the start, so an empty one shows that Hint was not reached.
    EXPECT_EQ(w.spin->toolTip(), QString());
}

}  // namespace
