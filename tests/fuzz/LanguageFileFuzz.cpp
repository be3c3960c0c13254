// Fuzzes the language file reader with any bytes, then hands what it read to the
// translator as the window does: the language, the variables and a small object tree.
#include "ElementLookup.h"
#include "Exception.h"
#include "FormDump.h"
#include "LanguageFile.h"
#include "Require.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// Every element and attribute, as the translator's lookups see them.
void Walk(const QDomElement& element, int depth)
{
    Require(depth <= LanguageFile::MaxDepth, "no element nested deeper than the limit");
    for (const QDomAttr& attribute : AttributesInOrder(element))
        (void)AttributeNamed(element, attribute.name());
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        Walk(child, depth + 1);
}

// A window's shape in QtCore terms: named components with typed, read-only and
// unknown properties for the file's attributes to meet.
std::unique_ptr<QObject> Window()
{
    auto window = std::make_unique<QObject>();
    window->setObjectName(QStringLiteral("ZOTA"));
    for (const char* name : {"AddFiles", "EncodeAction", "ListView1", "StatusBar1"}) {
        auto* component = new QTimer(window.get()); // owned by the window
        component->setObjectName(QLatin1String(name));
        new QObject(component);
    }
    return window;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const LanguageFile file = LanguageFile::Parse(bytes, QStringLiteral("fuzz.xml"));
        (void)file.Language();
        Walk(file.Root(), 1);
        const TObjectTranslate translator(file.Child(QStringLiteral("ZOTA")));
        for (const char* name : {"Speed", "ElapsedTime", "EstimatedTime", "ScanningDirInfoLocale", "AskForExitLocale",
                                 "DoneLocale", "ExceptionQuestionLocale"})
            (void)translator.GetVariable(QLatin1String(name));
        const std::unique_ptr<QObject> window = Window();
        translator.TranslateForm(window.get());
    } catch (const Exception&) {
        // Refused, or a text that does not fit its property: the window keeps its own texts.
    }
    return 0;
}
