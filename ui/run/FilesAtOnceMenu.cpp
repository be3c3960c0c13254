/*
 * Each possible worker count is one checkable action, and the exclusive group's check mark is the
 * only place the choice is kept.
 */
#include "run/FilesAtOnceMenu.h"

#include "i18n/TranslatableTexts.h"

#include <QActionGroup>
#include <QThread>

#include <algorithm>

FilesAtOnceMenu::FilesAtOnceMenu(QWidget* parent)
    : QMenu(QStringLiteral("Files at once"), parent), choices_(new QActionGroup(this))
{
    setObjectName(QStringLiteral("FilesAtOnce"));
    for (int files = 1; files <= Most(); ++files) {
        QAction* choice = addAction(QString::number(files));
        choice->setObjectName(QStringLiteral("FilesAtOnce%1").arg(files));
        choice->setProperty(kFixedTextProperty, true); // a number, not words
        choice->setCheckable(true);
        choice->setData(files);
        choices_->addAction(choice);
    }
    SetValue(1);
}

int FilesAtOnceMenu::Most()
{
    return std::max(1, QThread::idealThreadCount());
}

int FilesAtOnceMenu::Value() const
{
    const QAction* checked = choices_->checkedAction();
    return checked ? checked->data().toInt() : 1;
}

void FilesAtOnceMenu::SetValue(int files)
{
    const int value = std::clamp(files, 1, Most());
    // Actions keep the order they were added in, so 3 is at index 2. With Most() at 8, a request
    // for 12 is clamped to 8 and checks index 7.
    choices_->actions().at(value - 1)->setChecked(true);
}
