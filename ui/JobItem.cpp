/*
 * Keeps a job row's folder, name and output in the record itself and serves them to the list
 * through data and setData, so code that reads or writes these cells works on the record. The
 * other columns stay with QTreeWidgetItem. The free functions split, join and compare the texts,
 * and sorting and the naming of outputs build on them.
 */
#include "JobItem.h"

#include "encoder/run/EncodeFile.h"

#include <QFile>
#include <QTreeWidget>

#include <algorithm>
#include <utility>

namespace {

unsigned char FoldAscii(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

} // namespace

// Bytes are compared as unsigned, so non-ASCII letters sort after ASCII ones. "a10" comes before
// "a2", since '1' (49) is less than '2' (50).
int CompareJobText(const QString& first, const QString& second)
{
    const QByteArray a = first.toUtf8();
    const QByteArray b = second.toUtf8();
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const int diff = FoldAscii(static_cast<unsigned char>(a[i])) -
                         FoldAscii(static_cast<unsigned char>(b[i]));
        if (diff != 0)
            return diff;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

int CompareJobItems(const QTreeWidgetItem& first, const QTreeWidgetItem& second, int column)
{
    if (column < 0 || column >= JobColumnCount)
        return 0;
    return CompareJobText(first.text(column), second.text(column));
}

bool JobItem::operator<(const QTreeWidgetItem& other) const
{
    // A row that is in no list has no sort column and is compared by its name cell.
    const QTreeWidget* list = treeWidget();
    return CompareJobItems(*this, other, list ? list->sortColumn() : 0) < 0;
}

QString JobNameOf(const QString& sourcePath)
{
    // Without a "/" lastIndexOf gives -1, so the whole text is the name and JobPathOf returns an
    // empty path.
    return sourcePath.mid(sourcePath.lastIndexOf(QLatin1Char('/')) + 1);
}

QString JobPathOf(const QString& sourcePath)
{
    return sourcePath.left(sourcePath.lastIndexOf(QLatin1Char('/')) + 1);
}

std::string LocalPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

QString JobResultPathOf(const QString& sourcePath)
{
    return QString::fromStdString(ResultPathFor(sourcePath.toStdString()));
}

QString JoinSourcePath(const QString& folder, const QString& name)
{
    QString path = folder;
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + name;
}

QString JobSourcePath(const QTreeWidgetItem& row)
{
    // The name cell may show a caption in place of the name, so a JobItem is asked for its record
    // and not for its cell texts.
    if (const auto* job = dynamic_cast<const JobItem*>(&row))
        return job->Source();
    return JoinSourcePath(row.text(PathColumn), row.text(NameColumn));
}

JobItem::JobItem()
{
    // Every column present from the start, so that a change of a record
    // field reaches the model as a change of the whole row.
    QTreeWidgetItem::setData(JobColumnCount - 1, Qt::DisplayRole, QString());
}

QString JobItem::Source() const
{
    return JoinSourcePath(folder_, name_);
}

QString* JobItem::Field(int column)
{
    // as_const selects the const overload; without it this function would call itself without end.
    return const_cast<QString*>(std::as_const(*this).Field(column));
}

const QString* JobItem::Field(int column) const
{
    switch (column) {
    case NameColumn:
        return &name_;
    case PathColumn:
        return &folder_;
    case ResultPathColumn:
        return &output_;
    default:
        return nullptr;
    }
}

QString JobItem::Destination() const
{
    // With nameBelow_ "Artist/Song.mp3", the output "/out/Artist/Song.mp3" gives "/out". If the
    // output was edited and no longer ends so, its last "/" decides.
    if (!nameBelow_.isEmpty() && output_.endsWith(QLatin1Char('/') + nameBelow_))
        return output_.chopped(nameBelow_.size() + 1);
    const qsizetype slash = output_.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : output_.left(std::max<qsizetype>(slash, 1));
}

void JobItem::SetNameBelow(const QString& below)
{
    // Must be read before nameBelow_ changes, because Destination strips the old name from the
    // output.
    const QString destination = Destination();
    const QString name = below.isEmpty() ? JobNameOf(JobResultPathOf(Source())) : below;
    nameBelow_ = below;
    setText(ResultPathColumn, destination == QLatin1String("/") ? destination + name
                                                                 : destination + QLatin1Char('/') + name);
}

void JobItem::setData(int column, int role, const QVariant& value)
{
    QString* field = Field(column);
    if (!field || (role != Qt::DisplayRole && role != Qt::EditRole)) {
        QTreeWidgetItem::setData(column, role, value);
        return;
    }
    const QString text = value.toString();
    // An unchanged text returns early, so views are not told of a change that did not happen.
    if (*field == text)
        return;
    *field = text;
    emitDataChanged();
}

QVariant JobItem::data(int column, int role) const
{
    // Only the display text is replaced; the edit role still gives the real name.
    if (column == NameColumn && role == Qt::DisplayRole && !caption_.isEmpty())
        return caption_;
    if (const QString* field = Field(column); field && (role == Qt::DisplayRole || role == Qt::EditRole))
        return *field;
    if (role != Qt::ToolTipRole)
        return QTreeWidgetItem::data(column, role);
    switch (column) {
    case NameColumn:
        return JobSourcePath(*this);
    case PathColumn:
    case ResultPathColumn:
        return text(column);
    default:
        return QTreeWidgetItem::data(column, role);
    }
}
