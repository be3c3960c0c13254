// The job list: rows, their configuration copies, sorting, selection, deletion.
#include "JobItem.h"
#include "Main.h"
#include "UpdateBracket.h"

#include <QKeyEvent>
#include <QTreeWidget>

TJobItem* TZOTAMain::AddJob(const QString& sourcePath, const QString& sampleRateText)
{
    auto* item = new TJobItem;
    ListView1Insert(*item);
    ListView1->addTopLevelItem(item);
    item->setText(NameColumn, JobNameOf(sourcePath));
    item->setText(PathColumn, JobPathOf(sourcePath));
    item->setText(ResultPathColumn, JobResultPathOf(sourcePath));
    item->setText(ProgressColumn, QStringLiteral("0%"));
    item->setText(BytesColumn, QString());
    item->setText(BPSColumn, sampleRateText);
    return item;
}

void TZOTAMain::ListView1Insert(TJobItem& item)
{
    item.SetConfig(std::make_unique<TEncoderConfig>(DefaultConfig));
}

void TZOTAMain::ListView1Deletion(TJobItem& item)
{
    item.SetConfig(nullptr);
}

bool TZOTAMain::IsListed(const QString& path) const
{
    const QByteArray wanted = path.toUtf8();
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = ListView1->topLevelItem(i);
        QString dir = item->text(PathColumn);
        if (dir.endsWith(QLatin1Char('/')))
            dir.chop(1);
        const QString full = dir + QLatin1Char('/') + item->text(NameColumn);
        if (CompareJobText(full, path) == 0)
            return true;
    }
    return false;
}

TJobItem* TZOTAMain::JobAt(int position) const
{
    return static_cast<TJobItem*>(ListView1->topLevelItem(position));
}

int TZOTAMain::JobCount() const
{
    return ListView1->topLevelItemCount();
}

void TZOTAMain::DeleteItemActionExecute()
{
    const UpdateBracket bracket(ListView1);
    for (;;) {
        TJobItem* selected = nullptr;
        for (int i = 0; i < ListView1->topLevelItemCount() && !selected; ++i) {
            if (ListView1->topLevelItem(i)->isSelected())
                selected = JobAt(i);
        }
        if (!selected)
            break;
        ListView1Deletion(*selected);
        delete selected;
    }
}

void TZOTAMain::ListView1ColumnClick(int column)
{
    SortKey = column;
    ListView1->sortItems(column, Qt::AscendingOrder);
}

int TZOTAMain::ListView1Compare(const QTreeWidgetItem& first, const QTreeWidgetItem& second) const
{
    return CompareJobItems(first, second, SortKey);
}

bool TZOTAMain::ListView1KeyDown(int key, Qt::KeyboardModifiers shift)
{
    // Only Ctrl is looked at: Ctrl+Shift+A selects all as well.
    if (key == Qt::Key_A && shift.testFlag(Qt::ControlModifier)) {
        ListView1->selectAll();
        return true;
    }
    return false;
}

bool TZOTAMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ListView1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (ListView1KeyDown(key->key(), key->modifiers()))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}
