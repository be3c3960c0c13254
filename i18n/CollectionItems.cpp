/*
 * Presents the columns of a tree or table view and the entries of a drop-down list as small
 * QObjects whose properties read and write straight through to the widget. OpenCollection finds an
 * opener by name in a table; the opener checks the owner's class and builds one object per column
 * or entry. Those objects keep a bare pointer and an index taken at opening, so the list has to be
 * used while the widget lives and before its columns or entries are added or removed.
 */
#include "CollectionItems.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QHeaderView>
#include <QTableView>
#include <QTreeView>

#include <vector>

namespace {

// One column of a list view: its header text, tip, width and visibility.
class ColumnItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)

public:
    ColumnItem(QHeaderView* header, int section) : header_(header), section_(section) {}

    QString Caption() const { return HeaderData(Qt::DisplayRole); }
    void SetCaption(const QString& text) { SetHeaderData(text, Qt::DisplayRole); }
    QString Hint() const { return HeaderData(Qt::ToolTipRole); }
    void SetHint(const QString& text) { SetHeaderData(text, Qt::ToolTipRole); }
    int Width() const { return header_->sectionSize(section_); }
    void SetWidth(int width) { header_->resizeSection(section_, width); }
    bool Visible() const { return !header_->isSectionHidden(section_); }
    void SetVisible(bool visible) { header_->setSectionHidden(section_, !visible); }

private:
    // Header texts live in the model, so a header without one reads as empty.
    QString HeaderData(int role) const
    {
        const QAbstractItemModel* model = header_->model();
        return model ? model->headerData(section_, header_->orientation(), role).toString() : QString();
    }
    // Does nothing without a model. Section and orientation are the same as in HeaderData, so a
    // text written here is looked up in the same place.
    void SetHeaderData(const QString& text, int role)
    {
        if (QAbstractItemModel* model = header_->model())
            model->setHeaderData(section_, header_->orientation(), text, role);
    }

    QHeaderView* header_;
    int section_;
};

// Holds the columns by logical section: hidden ones are included, and a column the user dragged
// elsewhere keeps its index.
class ColumnItems : public CollectionItems {
public:
    explicit ColumnItems(QHeaderView* header)
    {
        for (int section = 0; section < header->count(); ++section)
            items_.push_back(std::make_unique<ColumnItem>(header, section));
    }
    int Count() const override { return int(items_.size()); }
    // A negative index wraps to a huge size_t, so at() throws std::out_of_range for it as for one
    // past the end.
    QObject* Item(int index) override { return items_.at(std::size_t(index)).get(); }

private:
    std::vector<std::unique_ptr<ColumnItem>> items_;
};

std::unique_ptr<CollectionItems> OpenColumns(QObject* owner)
{
    QHeaderView* header = nullptr;
    if (auto* tree = qobject_cast<QTreeView*>(owner))
        header = tree->header();
    else if (auto* table = qobject_cast<QTableView*>(owner))
        header = table->horizontalHeader();
    if (!header)
        return nullptr;
    return std::make_unique<ColumnItems>(header);
}

// One entry of a drop-down list: its text.
class ComboItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)

public:
    ComboItem(QComboBox* list, int index) : list_(list), index_(index) {}

    QString Caption() const { return list_->itemText(index_); }
    void SetCaption(const QString& text) { list_->setItemText(index_, text); }

private:
    QComboBox* list_;
    int index_;
};

class ComboItems : public CollectionItems {
public:
    explicit ComboItems(QComboBox* list)
    {
        for (int i = 0; i < list->count(); ++i)
            items_.push_back(std::make_unique<ComboItem>(list, i));
    }
    int Count() const override { return int(items_.size()); }
    QObject* Item(int index) override { return items_.at(std::size_t(index)).get(); }

private:
    std::vector<std::unique_ptr<ComboItem>> items_;
};

std::unique_ptr<CollectionItems> OpenComboItems(QObject* owner)
{
    auto* list = qobject_cast<QComboBox*>(owner);
    return list ? std::make_unique<ComboItems>(list) : nullptr;
}

struct CollectionKind {
    const char* name;
    std::unique_ptr<CollectionItems> (*open)(QObject* owner);
};

// The same name may stand here twice for different owner classes, since a null from one opener
// lets the search go on to the next entry.
constexpr CollectionKind kCollectionKinds[] = {
    {"Columns", &OpenColumns},
    {"Items", &OpenComboItems},
};

}  // namespace

std::unique_ptr<CollectionItems> OpenCollection(QObject* owner, const QString& name)
{
    if (!owner)
        return nullptr;
    // "items" on a tree view passes over Columns, matches Items, gets null from OpenComboItems and
    // ends in nullptr.
    for (const CollectionKind& kind : kCollectionKinds) {
        if (name.compare(QLatin1String(kind.name), Qt::CaseInsensitive) != 0)
            continue;
        if (std::unique_ptr<CollectionItems> items = kind.open(owner))
            return items;
    }
    return nullptr;
}

#include "CollectionItems.moc"
