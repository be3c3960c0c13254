// The texts of a window that a language file can replace, read from the live
// window, and which of them a file leaves untranslated. A new caption, hint,
// column or list entry shows up here without being listed anywhere by hand.
#pragma once

#include <QDomElement>
#include <QString>
#include <QStringList>

#include <vector>

class QObject;

// An object whose own texts are set by the program at run time, or are data
// rather than words (paths, bit rates), carries this property as true.
inline constexpr char kFixedTextProperty[] = "zotaFixedText";

struct TranslatableText {
    QString component;   // objectName; empty for the window itself
    QString collection;  // "Columns", "Items"; empty for the component's own text
    int item = -1;       // position in the collection
    QString property;    // the language file's name: "Caption" or "Hint"
    QString text;        // the built-in text
    QString Describe() const;
};

// Every non-empty caption and hint of the window and of its named components
// (not of other windows), with the items of their collections.
std::vector<TranslatableText> TranslatableTexts(const QObject* window);

// Texts that no language file can reach: shown by an object without a name.
QStringList UnreachableTexts(const QObject* window);

// The texts of window for which element (the window's element of a language
// file) has no non-empty value, and the variables it lacks.
QStringList UntranslatedTexts(const QObject* window, const QDomElement& element,
                              const QStringList& variables);
