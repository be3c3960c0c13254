/*
 * Finds attributes and child elements by name without regard to case, the first match winning.
 * AttributeNamed searches what AttributesInOrder returns, so the recorded order decides between
 * names that differ only in case. Null elements give empty results instead of errors.
 */
#include "ElementLookup.h"

#include <QDomNamedNodeMap>
#include <QDomProcessingInstruction>

QList<QDomAttr> AttributesInOrder(const QDomElement& element)
{
    QList<QDomAttr> result;
    if (element.isNull())
        return result;
    // With "Name Caption" recorded, Name comes first whatever the hash order. A recorded name
    // whose attribute is gone is skipped, and an attribute added later is not listed.
    const QDomProcessingInstruction order = element.firstChild().toProcessingInstruction();
    if (!order.isNull() && order.target() == QLatin1String(kAttributeOrderTarget)) {
        // Attribute names hold no spaces, so the list splits cleanly.
        const QStringList names = order.data().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QDomElement node = element;  // attributeNode() is not const; the copy shares the node
        for (const QString& name : names) {
            const QDomAttr attribute = node.attributeNode(name);
            if (!attribute.isNull())
                result.append(attribute);
        }
        return result;
    }
    const QDomNamedNodeMap map = element.attributes();
    for (int i = 0; i < map.count(); ++i)
        result.append(map.item(i).toAttr());
    return result;
}

QString AttributeNamed(const QDomElement& element, const QString& name, bool* found)
{
    for (const QDomAttr& attribute : AttributesInOrder(element)) {
        if (attribute.name().compare(name, Qt::CaseInsensitive) == 0) {
            if (found)
                *found = true;
            return attribute.value();
        }
    }
    if (found)
        *found = false;
    return QString();
}

QDomElement ChildNamed(const QDomElement& parent, const QString& name)
{
    if (parent.isNull())
        return QDomElement();
    // Looks at direct children only; text, comments and the order instruction are passed over
    // because just elements are visited.
    for (QDomElement child = parent.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (child.tagName().compare(name, Qt::CaseInsensitive) == 0)
            return child;
    }
    return QDomElement();
}
