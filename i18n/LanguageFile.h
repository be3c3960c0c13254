// The language file: an XML document of captions, hints and messages.
#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QString>

// The loaded document; translators keep elements of it, so it must outlive them.
class LanguageFile {
public:
    // Past these a file is refused before it can freeze the start-up; real
    // language files stay far below each of them.
    static constexpr qsizetype MaxFileBytes = 2 * 1024 * 1024;  // held whole and decoded twice: load time grows with it
    static constexpr int MaxDepth = 64;                  // building the document is quadratic in the depth
    static constexpr int MaxAttributesPerElement = 256;  // the reader's duplicate check is quadratic

    // Throws Exception with the reader's message (and its line and column) when
    // the file is not well-formed, carries a document type declaration or goes
    // past a limit above, and EInOutError when it cannot be read. The bytes are
    // always read as UTF-8: an attribute value that is not valid UTF-8 is loaded
    // as the empty text.
    static LanguageFile Load(const QString& path);
    static LanguageFile Parse(const QByteArray& bytes, const QString& sourceName = QString());

    QString Language() const;                      // "en" when the root has no "Language"
    QDomElement Child(const QString& name) const;  // case-insensitive, first wins; null when absent
    QDomElement Root() const { return document_.documentElement(); }

private:
    QDomDocument document_;
};
