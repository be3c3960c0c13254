/*
 * Turns recorded column widths into the widths shown in the list. Header resizes, viewport resizes
 * and the option's toggling lead to one recalculation, which starts from the recorded widths and
 * not from those on screen, so repeated fitting doesn't add up. A flag tells the recalculation's
 * own resizes apart from those to be recorded.
 */
#include "ColumnFit.h"

#include "JobItem.h"

#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QTreeWidget>

#include <numeric>

namespace {
constexpr int SharingColumns[] = {NameColumn, PathColumn, ResultPathColumn};
}

ColumnFit::ColumnFit(QTreeWidget& list, QAction& option)
    : list_(list), viewport_(list.viewport()), option_(option)
{
    // Widths must be in place before construction or arrive as resizes later: the connection below
    // hears only changes made after it.
    for (int column = 0; column < JobColumnCount; ++column)
        user_[static_cast<size_t>(column)] = list_.columnWidth(column);
    connect(list_.header(), &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        if (!applying_ && column >= 0 && column < JobColumnCount) {
            user_[static_cast<size_t>(column)] = width;
            // The user's drag keeps the other columns fitted around it.
            if (option_.isChecked())
                Apply();
        }
    });
    connect(&option_, &QAction::toggled, this, [this] { Apply(); });
    viewport_->installEventFilter(this);
}

ColumnFit::~ColumnFit()
{
    if (viewport_)
        viewport_->removeEventFilter(this);
}

int ColumnFit::UserWidth(int column) const
{
    return user_.at(static_cast<size_t>(column));
}

bool ColumnFit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewport_ && event->type() == QEvent::Resize && option_.isChecked())
        Apply();
    return QObject::eventFilter(watched, event);
}

void ColumnFit::Apply()
{
    // Without its viewport the list is gone, or going.
    if (applying_ || !viewport_)
        return;
    // setColumnWidth emits sectionResized; without the flag the handler would record fitted widths
    // as the user's and call back in here.
    applying_ = true;
    const int used = std::accumulate(user_.begin(), user_.end(), 0);
    const int spare = option_.isChecked() ? std::max(0, viewport_->width() - used) : 0;
    // Integer division: 100 spare pixels give the three columns 33 each and leave one unused.
    const int share = spare / static_cast<int>(std::size(SharingColumns));
    for (int column = 0; column < JobColumnCount; ++column) {
        const bool sharing = std::find(std::begin(SharingColumns), std::end(SharingColumns), column) !=
                             std::end(SharingColumns);
        list_.setColumnWidth(column, user_[static_cast<size_t>(column)] + (sharing ? share : 0));
    }
    applying_ = false;
}
