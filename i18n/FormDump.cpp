/*
 * Walks a language file element and the object tree side by side. TranslateObject assigns the
 * element's attributes as properties, then follows its first child element through
 * TranslateComponents to named descendants or through TranslateCollection to list items, and both
 * come back to TranslateObject. An exception from an assignment or an unknown collection ends the
 * walk, and what was already set stays.
 */
#include "FormDump.h"

#include "CollectionItems.h"
#include "ElementLookup.h"
#include "support/Exception.h"
#include "PublishedProperty.h"

#include <QObject>
#include <QWidget>

namespace {

// Another top-level window (a dialog parented to this one) is not a component
// of this window; menus are windows too but belong to it.
bool IsSeparateWindow(const QObject* object)
{
    const auto* widget = qobject_cast<const QWidget*>(object);
    if (!widget || !widget->isWindow())
        return false;
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet;
}

// Depth first in child order, as QObject::findChildren walks; first match wins.
QObject* FindComponent(const QObject* owner, const QString& name)
{
    for (QObject* child : owner->children()) {
        // The whole subtree is left out, so a control of the same name inside a dialog is not
        // taken for one of this window.
        if (IsSeparateWindow(child))
            continue;
        if (child->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return child;
        if (QObject* found = FindComponent(child, name))
            return found;
    }
    return nullptr;
}

bool IsNameAttribute(const QString& name)
{
    return name.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0;
}

}  // namespace

TObjectTranslate::TObjectTranslate(const QDomElement& element) : element_(element) {}

void TObjectTranslate::TranslateForm(QObject* window) const
{
    if (window && !element_.isNull())
        TranslateObject(window, element_);
}

void TObjectTranslate::TranslateObject(QObject* object, const QDomElement& element) const
{
    if (!object || element.isNull())
        return;
    for (const QDomAttr& attribute : AttributesInOrder(element)) {
        // "Name" picks the component; renaming it would break later lookups.
        if (IsNameAttribute(attribute.name()))
            continue;
        // The result is ignored: a name the object does not know is passed over, while a value
        // that does not convert raises.
        AssignPublishedProperty(object, attribute.name(), attribute.value());
    }
    // Only the first child element can lead deeper. Its tag and type are compared with exact case,
    // unlike attribute names.
    const QDomElement first = element.firstChildElement();
    if (first.isNull())
        return;
    if (first.tagName() == QLatin1String("Components"))
        TranslateComponents(object, first);
    if (AttributeNamed(first, QStringLiteral("Type")) == QLatin1String("Collection"))
        TranslateCollection(object, first.tagName(), first);
}

void TObjectTranslate::TranslateComponents(QObject* object, const QDomElement& list) const
{
    if (!object || list.isNull())
        return;
    for (QDomElement child = list.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString name = AttributeNamed(child, QStringLiteral("Name"));
        // An empty name would match the first descendant that has no object name.
        if (name.isEmpty())
            continue;
        if (QObject* component = FindComponent(object, name))
            TranslateObject(component, child);
    }
}

void TObjectTranslate::TranslateCollection(QObject* owner, const QString& collectionName,
                                           const QDomElement& collectionElement) const
{
    if (!owner || collectionElement.isNull())
        return;
    const std::unique_ptr<CollectionItems> items = OpenCollection(owner, collectionName);
    if (!items) {
        const QString ownerName = owner->objectName().isEmpty()
                                      ? QString::fromLatin1(owner->metaObject()->className())
                                      : owner->objectName();
        throw Exception(QStringLiteral("%1 is not a collection property of %2")
                            .arg(collectionName, ownerName)
                            .toStdString());
    }
    // The entries sit one level down, in a wrapper whose tag is not checked, and pair with the
    // items by position: with five columns and three entries, columns 0 to 2 are translated and
    // the rest keep their texts. Surplus entries are ignored.
    const QDomElement wrapper = collectionElement.firstChildElement();
    QDomElement child = wrapper.firstChildElement();
    for (int i = 0; i < items->Count() && !child.isNull(); ++i, child = child.nextSiblingElement())
        TranslateObject(items->Item(i), child);
}

QString TObjectTranslate::GetVariable(const QString& name) const
{
    // A missing step gives a null element, which the next lookup turns into an empty text, so no
    // checks are needed between them.
    const QDomElement variables = ChildNamed(element_, QStringLiteral("XStoredVariables"));
    return AttributeNamed(ChildNamed(variables, name), QStringLiteral("Value"));
}
