// The Options menu's "Fit columns": Name and the two path columns share the
// list's spare width, on top of the widths the user set, which are the ones
// stored. Off, the columns keep the widths set, as designed.
#pragma once

#include "JobItem.h"

#include <QObject>

#include <array>

class QAction;
class QTreeWidget;

class ColumnFit final : public QObject {
public:
    ColumnFit(QTreeWidget& list, QAction& option);

    // The width the user gave a column (the stored one), fitted or not.
    int UserWidth(int column) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Apply();

    QTreeWidget& list_;
    QAction& option_;
    std::array<int, JobColumnCount> user_{};
    bool applying_ = false;
};
