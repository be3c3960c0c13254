#include "JobItem.h"

#include "EncodeFile.h"

#include <QFile>
#include <QTreeWidget>

#include <algorithm>

namespace {

unsigned char FoldAscii(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

} // namespace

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

bool TJobItem::operator<(const QTreeWidgetItem& other) const
{
    const QTreeWidget* list = treeWidget();
    return CompareJobItems(*this, other, list ? list->sortColumn() : 0) < 0;
}

QString JobNameOf(const QString& sourcePath)
{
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

QString JobSourcePath(const QTreeWidgetItem& row)
{
    QString path = row.text(PathColumn);
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + row.text(NameColumn);
}

QVariant TJobItem::data(int column, int role) const
{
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
