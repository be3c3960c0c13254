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
    : QObject(&list), list_(list), option_(option)
{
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
    list_.viewport()->installEventFilter(this);
}

int ColumnFit::UserWidth(int column) const
{
    return user_.at(static_cast<size_t>(column));
}

bool ColumnFit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_.viewport() && event->type() == QEvent::Resize && option_.isChecked())
        Apply();
    return QObject::eventFilter(watched, event);
}

void ColumnFit::Apply()
{
    if (applying_)
        return;
    applying_ = true;
    const int used = std::accumulate(user_.begin(), user_.end(), 0);
    const int spare = option_.isChecked() ? std::max(0, list_.viewport()->width() - used) : 0;
    const int share = spare / static_cast<int>(std::size(SharingColumns));
    for (int column = 0; column < JobColumnCount; ++column) {
        const bool sharing = std::find(std::begin(SharingColumns), std::end(SharingColumns), column) !=
                             std::end(SharingColumns);
        list_.setColumnWidth(column, user_[static_cast<size_t>(column)] + (sharing ? share : 0));
    }
    applying_ = false;
}
