// Lookups on the elements of a loaded language file.
#pragma once

#include <QDomAttr>
#include <QDomElement>
#include <QList>
#include <QString>

// QDom keeps attributes in a hash; the loader records their document order in
// a processing instruction of this target, the element's first child node.
inline constexpr char kAttributeOrderTarget[] = "zota-attribute-order";

// Attributes in document order (in the map's order for elements made elsewhere).
QList<QDomAttr> AttributesInOrder(const QDomElement& element);

// The first attribute whose name matches without regard to case; found tells
// an absent attribute from an empty one.
QString AttributeNamed(const QDomElement& element, const QString& name, bool* found = nullptr);

// The first child element whose name matches without regard to case; null when none.
QDomElement ChildNamed(const QDomElement& parent, const QString& name);
