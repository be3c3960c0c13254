// Collections a language file can address on an object ("Columns" of a list
// view), seen as lists of small objects whose properties take the file's texts.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

class CollectionItems {
public:
    virtual ~CollectionItems() = default;
    virtual int Count() const = 0;
    // Owned by this list; valid while it lives.
    virtual QObject* Item(int index) = 0;
};

// The collection of that name (any letter case) on owner; nullptr when the
// owner has none. New kinds go into the table in CollectionItems.cpp.
std::unique_ptr<CollectionItems> OpenCollection(QObject* owner, const QString& name);
