/*
 * Sets a property of a QObject from text, by its Qt name or by a toolkit name.
 * AssignPublishedProperty looks for a writable property of that name first, then lets AssignAlias
 * map names such as Caption or Hint to Qt properties or to widget geometry. Property values go
 * through Write and FromText, which converts by the property's type and raises EConvertError when
 * the text does not fit.
 */
#include "PublishedProperty.h"

#include "support/Exception.h"

#include <QAssociativeIterable>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QObject>
#include <QSequentialIterable>
#include <QVariant>
#include <QWidget>

#include <limits>
#include <vector>

namespace {

// Inherited properties are included and come first in index order, so a base class property wins
// over a derived one that differs only in case. An invalid property means no match.
QMetaProperty FindProperty(const QObject* object, const char* name)
{
    const QMetaObject* meta = object->metaObject();
    const QLatin1String wanted(name);
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (QLatin1String(property.name()).compare(wanted, Qt::CaseInsensitive) == 0)
            return property;
    }
    return QMetaProperty();
}

QMetaProperty FindProperty(const QObject* object, const QString& name)
{
    // The temporary byte array lives until the call returns, so the pointer stays valid for the
    // whole search.
    return FindProperty(object, name.toLatin1().constData());
}

// A read-only property counts as absent here, which lets callers go on to their next choice.
QMetaProperty FindWritable(const QObject* object, const char* name)
{
    const QMetaProperty property = FindProperty(object, name);
    return property.isValid() && property.isWritable() ? property : QMetaProperty();
}

QString Describe(const QObject* object)
{
    const QString name = object->objectName();
    return name.isEmpty() ? QString::fromLatin1(object->metaObject()->className()) : name;
}

[[noreturn]] void ConvertFailure(const QString& message)
{
    throw EConvertError(message.toStdString());
}

// Blanks around the number are allowed; base 10 means "0x10" is refused and "010" is 10. The
// bounds are those of the target type, so 70000 for a ushort raises instead of wrapping to 4464.
qlonglong ToInteger(const QString& text, qlonglong low, qlonglong high)
{
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok, 10);
    if (!ok || value < low || value > high)
        ConvertFailure(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

// Has to be asked before the general conversion: QVariant turns a string into a QStringList of one
// entry, which would replace a whole list property with the text.
bool IsObjectOrList(const QMetaType type)
{
    if (type.flags() & (QMetaType::PointerToQObject | QMetaType::PointerToGadget | QMetaType::IsPointer))
        return true;
    switch (type.id()) {
    case QMetaType::QStringList:
    case QMetaType::QByteArrayList:
    case QMetaType::QVariantList:
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
    case QMetaType::QObjectStar:
        return true;
    default:
        break;
    }
    // Any other sequence or association (QList<int>, QMap<...>) is a list too.
    const QVariant probe(type);
    return probe.canView<QSequentialIterable>() || probe.canView<QAssociativeIterable>();
}

// The toolkit's conversion from text, by the property's kind.
QVariant FromText(const QMetaProperty& property, const QString& text)
{
    // Keys are tried before numbers. A flag type takes several keys joined by a bar:
    // "AlignLeft|AlignTop" gives 1 | 32 = 33, and the text "33" gives the same through the number
    // branch.
    if (property.isEnumType()) {
        const QMetaEnum enumeration = property.enumerator();
        bool ok = false;
        const QByteArray keys = text.trimmed().toLatin1();
        const int value = enumeration.isFlag() ? enumeration.keysToValue(keys.constData(), &ok)
                                                : enumeration.keyToValue(keys.constData(), &ok);
        if (ok)
            return QVariant(value);
        const int number = text.trimmed().toInt(&ok);
        if (ok)
            return QVariant(number);
        ConvertFailure(QStringLiteral("'%1' is not a valid value of %2").arg(text, QLatin1String(enumeration.name())));
    }
    const QMetaType type = property.metaType();
    switch (type.id()) {
    // Strings and byte arrays keep their outer blanks, which the boolean and numeric cases trim.
    case QMetaType::QString:
        return text;
    case QMetaType::QByteArray:
        return text.toUtf8();
    case QMetaType::Bool: {
        const QString word = text.trimmed();
        if (word.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return true;
        if (word.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return false;
        ConvertFailure(QStringLiteral("'%1' is not a valid boolean value").arg(text));
    }
    case QMetaType::Int:
        return int(ToInteger(text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    case QMetaType::UInt:
        return uint(ToInteger(text, 0, std::numeric_limits<uint>::max()));
    case QMetaType::Short:
        return short(ToInteger(text, std::numeric_limits<short>::min(), std::numeric_limits<short>::max()));
    case QMetaType::UShort:
        return ushort(ToInteger(text, 0, std::numeric_limits<ushort>::max()));
    case QMetaType::LongLong:
        return ToInteger(text, std::numeric_limits<qlonglong>::min(), std::numeric_limits<qlonglong>::max());
    case QMetaType::Double:
    case QMetaType::Float: {
        bool ok = false;
        // The C locale applies whatever the user's language: "1.5" is read, "1,5" raises.
        const double value = text.trimmed().toDouble(&ok);
        if (!ok)
            ConvertFailure(QStringLiteral("'%1' is not a valid floating point value").arg(text));
        return type.id() == QMetaType::Float ? QVariant(float(value)) : QVariant(value);
    }
    default:
        break;
    }
    if (IsObjectOrList(type))
        ConvertFailure(QStringLiteral("Property %1 holds an object or a list and cannot be set from text")
                           .arg(QLatin1String(property.name())));
    QVariant converted(text);
    if (!converted.convert(type))
        ConvertFailure(QStringLiteral("'%1' is not a valid value for property %2").arg(text, QLatin1String(property.name())));
    return converted;
}

void Write(QObject* object, const QMetaProperty& property, const QString& text)
{
    // Conversion comes first, so a text that does not fit raises before the object is touched.
    if (!property.write(object, FromText(property, text)))
        ConvertFailure(QStringLiteral("'%1' cannot be assigned to %2.%3")
                           .arg(text, Describe(object), QLatin1String(property.name())));
}

// "Caption" is the title of a menu or group box, the title of a window, else the text.
QMetaProperty CaptionProperty(const QObject* object)
{
    // Asked before the window test because a menu is a window too and would otherwise get its
    // windowTitle set.
    if (const QMetaProperty title = FindWritable(object, "title"); title.isValid())
        return title;
    const auto* widget = qobject_cast<const QWidget*>(object);
    if (widget && widget->isWindow())
        return FindWritable(object, "windowTitle");
    if (const QMetaProperty text = FindWritable(object, "text"); text.isValid())
        return text;
    // Reached by embedded widgets with neither title nor text, such as a docked QDockWidget, which
    // shows windowTitle in its title bar.
    return FindWritable(object, "windowTitle");
}

enum class Geometry { Left, Top, Width, Height };

// An object that is not a widget gives false before the text is parsed. One part changes and its
// partner is read back from the widget: Width 200 on a widget of 120 by 30 asks for 200 by 30.
bool AssignGeometry(QObject* object, Geometry part, const QString& text)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return false;
    const int value = int(ToInteger(text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    switch (part) {
    case Geometry::Left:
        widget->move(value, widget->y());
        break;
    case Geometry::Top:
        widget->move(widget->x(), value);
        break;
    case Geometry::Width:
        widget->resize(value, widget->height());
        break;
    case Geometry::Height:
        widget->resize(widget->width(), value);
        break;
    }
    return true;
}

bool Is(const QString& name, const char* alias)
{
    return name.compare(QLatin1String(alias), Qt::CaseInsensitive) == 0;
}

// The toolkit names with no Qt property of the same name.
bool AssignAlias(QObject* object, const QString& name, const QString& text)
{
    if (Is(name, "Caption")) {
        const QMetaProperty property = CaptionProperty(object);
        if (!property.isValid())
            return false;
        Write(object, property, text);
        return true;
    }
    if (Is(name, "Hint")) {
        // One text fills both tips; an object with just one of them still counts as assigned.
        std::vector<QMetaProperty> targets;
        for (const char* tip : {"toolTip", "statusTip"}) {
            if (const QMetaProperty property = FindWritable(object, tip); property.isValid())
                targets.push_back(property);
        }
        for (const QMetaProperty& property : targets)
            Write(object, property, text);
        return !targets.empty();
    }
    if (Is(name, "Text")) {
        // Serves the multi-line editors, whose contents are in plainText; a writable "text"
        // property is taken before the aliases are tried.
        const QMetaProperty property = FindWritable(object, "plainText");
        if (!property.isValid())
            return false;
        Write(object, property, text);
        return true;
    }
    if (Is(name, "Left"))
        return AssignGeometry(object, Geometry::Left, text);
    if (Is(name, "Top"))
        return AssignGeometry(object, Geometry::Top, text);
    if (Is(name, "Width"))
        return AssignGeometry(object, Geometry::Width, text);
    if (Is(name, "Height"))
        return AssignGeometry(object, Geometry::Height, text);
    return false;
}

}  // namespace

bool AssignPublishedProperty(QObject* object, const QString& name, const QString& value)
{
    const QMetaProperty property = FindProperty(object, name);
    if (property.isValid() && property.isWritable()) {
        Write(object, property, value);
        return true;
    }
    // Aliases come before the read-only error because QWidget publishes width and height as
    // read-only properties: "Width" is found, cannot be written, and is then applied through
    // resize. The error is left for names that no alias could handle either.
    if (AssignAlias(object, name, value))
        return true;
    if (property.isValid())
        throw Exception(QStringLiteral("Property %1.%2 is read-only")
                            .arg(Describe(object), QLatin1String(property.name()))
                            .toStdString());
    return false;
}
