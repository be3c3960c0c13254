/*
 * Builds a submenu of checkable entries of which one is chosen at a time; an entry's value is its
 * position in the action group.
 */
#include "ChoiceMenu.h"

#include <QActionGroup>

ChoiceMenu::ChoiceMenu(const char* name, const QString& title,
                       std::initializer_list<std::pair<const char*, QString>> choices, QWidget* parent)
    : QMenu(title, parent), choices_(new QActionGroup(this))
{
    setObjectName(QLatin1String(name));
    int value = 0;
    for (const auto& [choiceName, caption] : choices) {
        QAction* choice = addAction(caption);
        choice->setObjectName(QLatin1String(choiceName));
        choice->setCheckable(true);
        choice->setData(value++);
        choices_->addAction(choice);
    }
    // Nothing is checked in a new group, so the first entry is checked here; with no entries
    // SetValue returns false and Value gives 0.
    SetValue(0);
}

int ChoiceMenu::Value() const
{
    const QAction* checked = choices_->checkedAction();
    return checked ? checked->data().toInt() : 0;
}

bool ChoiceMenu::SetValue(int value)
{
    if (value < 0 || value >= Count())
        return false;
    choices_->actions().at(value)->setChecked(true);
    return true;
}

int ChoiceMenu::Count() const
{
    return static_cast<int>(choices_->actions().size());
}
