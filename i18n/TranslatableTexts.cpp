/*
 * Collects the captions, hints, tree column headers and combo box entries of a live window and
 * compares them with the window's element in a language file. Walk goes through the object tree
 * for two collectors: TranslatableTexts takes the named objects, UnreachableTexts the unnamed
 * ones. UntranslatedTexts runs the first collector, looks up the element of each entry through
 * ComponentElement and ItemElement, and reports the entries with no value there.
 */
#include "TranslatableTexts.h"

#include "ElementLookup.h"
#include "FormDump.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QTreeView>
#include <QWidget>

#include <functional>

namespace {

// A popup such as a QMenu is a window to Qt too, but its type is not listed here, so menus and
// their actions still count as part of the window that owns them.
bool IsSeparateWindow(const QObject* object)
{
    const auto* widget = qobject_cast<const QWidget*>(object);
    if (!widget || !widget->isWindow())
        return false;
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet || type == Qt::Tool;
}

bool IsFixed(const QObject* object)
{
    // An object without the property yields an invalid QVariant, which toBool() turns into false.
    // The qt_ prefix covers the helper widgets that Qt names itself. Only the object is passed
    // over; Walk still visits its children.
    return object->property(kFixedTextProperty).toBool() ||
           object->objectName().startsWith(QLatin1String("qt_"));
}

// The objects of the window in the order a language file's lookup meets them.
void Walk(const QObject* window, const std::function<void(const QObject*)>& visit)
{
    visit(window);
    // A std::function rather than auto, because the lambda has to call itself by name.
    const std::function<void(const QObject*)> children = [&](const QObject* parent) {
        for (const QObject* child : parent->children()) {
            // Skipping before the recursion leaves out the other window's whole subtree. The
            // window passed to Walk is not tested, so it can be a dialog itself.
            if (IsSeparateWindow(child))
                continue;
            visit(child);
            children(child);
        }
    };
    children(window);
}

// What "Caption" shows on this kind of object (see PublishedProperty.cpp).
QString CaptionOf(const QObject* object)
{
    // Menus must come before the isWindow() test below: a popup menu is a window too and would
    // otherwise give its windowTitle() instead of its title.
    if (const auto* menu = qobject_cast<const QMenu*>(object))
        return menu->title();
    if (const auto* group = qobject_cast<const QGroupBox*>(object))
        return group->title();
    if (const auto* widget = qobject_cast<const QWidget*>(object); widget && widget->isWindow())
        return widget->windowTitle();
    const QVariant text = object->property("text");
    // A missing "text" property, or one of another type, counts as no caption.
    return text.typeId() == QMetaType::QString ? text.toString() : QString();
}

QString HintOf(const QObject* object)
{
    if (const auto* action = qobject_cast<const QAction*>(object)) {
        // A tip that the action made from its caption follows the caption.
        QString made = action->text();
        // For the caption "&Open..." made becomes "Open", so a tool tip "Open" without a status
        // tip gives no hint.
        made.remove(QStringLiteral("..."));
        made.remove(QLatin1Char('&'));
        if (action->statusTip().isEmpty() && action->toolTip() == made)
            return {};
    }
    return object->property("toolTip").toString();
}

void AddCollections(const QObject* object, const QString& component, std::vector<TranslatableText>& texts)
{
    if (const auto* tree = qobject_cast<const QTreeView*>(object); tree && !tree->isHeaderHidden()) {
        const QAbstractItemModel* model = tree->model();
        // Without a model the loop ends before its first step.
        for (int column = 0; model && column < tree->header()->count(); ++column) {
            // Hidden columns are skipped but still counted: with column 1 of three hidden, the
            // entries carry items 0 and 2, the positions ItemElement steps to.
            if (tree->isColumnHidden(column))
                continue;
            const QString caption = model->headerData(column, Qt::Horizontal).toString();
            if (!caption.isEmpty())
                texts.push_back({component, QStringLiteral("Columns"), column, QStringLiteral("Caption"), caption});
        }
    }
    if (const auto* list = qobject_cast<const QComboBox*>(object)) {
        for (int i = 0; i < list->count(); ++i) {
            if (!list->itemText(i).isEmpty())
                texts.push_back({component, QStringLiteral("Items"), i, QStringLiteral("Caption"), list->itemText(i)});
        }
    }
}

// Only the window's first child element is looked at, and it must be Components. Returns a null
// element when that or the name is not found.
QDomElement ComponentElement(const QDomElement& window, const QString& name)
{
    const QDomElement list = window.firstChildElement();
    if (list.tagName() != QLatin1String("Components"))
        return {};
    for (QDomElement child = list.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (AttributeNamed(child, QStringLiteral("Name")).compare(name, Qt::CaseInsensitive) == 0)
            return child;
    }
    return {};
}

// The collection must be the component's first child element, and its items sit one level deeper,
// inside that element's first child. Item 2 is reached by two sibling steps; running out of
// siblings gives a null element. A null component has an empty tag name and so gives null as well.
QDomElement ItemElement(const QDomElement& component, const QString& collection, int item)
{
    const QDomElement first = component.firstChildElement();
    if (first.tagName().compare(collection, Qt::CaseInsensitive) != 0 ||
        AttributeNamed(first, QStringLiteral("Type")) != QLatin1String("Collection"))
        return {};
    QDomElement child = first.firstChildElement().firstChildElement();
    for (int i = 0; i < item && !child.isNull(); ++i)
        child = child.nextSiblingElement();
    return child;
}

}  // namespace

QString TranslatableText::Describe() const
{
    QString where = component.isEmpty() ? QStringLiteral("(window)") : component;
    if (!collection.isEmpty())
        where += QStringLiteral(".%1[%2]").arg(collection).arg(item);
    // The three texts go into one arg() call, so a percent sign inside a caption is not taken for
    // a placeholder. Example: List.Columns[2].Caption "Size".
    return QStringLiteral("%1.%2 \"%3\"").arg(where, property, text);
}

std::vector<TranslatableText> TranslatableTexts(const QObject* window)
{
    std::vector<TranslatableText> texts;
    Walk(window, [&](const QObject* object) {
        if (object->objectName().isEmpty() || IsFixed(object))
            return;
        const QString component = object == window ? QString() : object->objectName();
        if (const QString caption = CaptionOf(object); !caption.isEmpty())
            texts.push_back({component, {}, -1, QStringLiteral("Caption"), caption});
        if (const QString hint = HintOf(object); !hint.isEmpty())
            texts.push_back({component, {}, -1, QStringLiteral("Hint"), hint});
        AddCollections(object, component, texts);
    });
    return texts;
}

QStringList UnreachableTexts(const QObject* window)
{
    QStringList found;
    Walk(window, [&](const QObject* object) {
        if (!object->objectName().isEmpty() || IsFixed(object))
            return;
        QString text;
        if (const auto* action = qobject_cast<const QAction*>(object)) {
            // A menu's own action shows the menu's title; the menu is named.
            if (!action->menu())
                text = action->text();
        } else if (const auto* button = qobject_cast<const QToolButton*>(object)) {
            // A tool button with a default action shows that action's text, and Walk meets an
            // action of this window by itself. This branch has to precede the QAbstractButton one,
            // which would match tool buttons too.
            if (!button->defaultAction())
                text = button->text();
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(object)) {
            text = button->text();
        } else if (qobject_cast<const QLabel*>(object) || qobject_cast<const QGroupBox*>(object) ||
                   qobject_cast<const QMenu*>(object)) {
            text = CaptionOf(object);
        }
        if (!text.isEmpty())
            found << QStringLiteral("%1 \"%2\"").arg(QLatin1String(object->metaObject()->className()), text);
    });
    return found;
}

QStringList UntranslatedTexts(const QObject* window, const QDomElement& element, const QStringList& variables)
{
    QStringList missing;
    if (element.isNull())
        return {QStringLiteral("the window's element")};
    for (const TranslatableText& text : TranslatableTexts(window)) {
        // A component that is not found stays a null element, passes through ItemElement unharmed
        // and is reported below.
        QDomElement target = text.component.isEmpty() ? element : ComponentElement(element, text.component);
        if (!text.collection.isEmpty())
            target = ItemElement(target, text.collection, text.item);
        if (target.isNull() || AttributeNamed(target, text.property).isEmpty())
            missing << text.Describe();
    }
    const TObjectTranslate translator(element);
    for (const QString& name : variables) {
        if (translator.GetVariable(name).isEmpty())
            missing << QStringLiteral("variable %1").arg(name);
    }
    return missing;
}
