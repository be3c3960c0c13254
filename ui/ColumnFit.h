// The Options menu's "Fit columns": Name and the two path columns share the
// list's spare width, on top of the widths the user set, which are the ones
// stored. Off, the columns keep the widths set, as designed.
#pragma once

#include "JobItem.h"

#include <QObject>
#include <QPointer>

#include <array>

class QAction;
class QTreeWidget;
class QWidget;

class ColumnFit final : public QObject {
public:
    // Owned by list's holder and meant to go first; should list go before
    // it, it does nothing more (the list's own teardown sends its viewport
    // events, which must not call into a list half destroyed).
    ColumnFit(QTreeWidget& list, QAction& option);
    ~ColumnFit() override;

    // The width the user gave a column (the stored one), fitted or not.
    int UserWidth(int column) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Apply();

    QTreeWidget& list_;
    QPointer<QWidget> viewport_; // taken once: watched is compared to it, never to list_
    QAction& option_;
    std::array<int, JobColumnCount> user_{};
    bool applying_ = false;
};
