// The Options menu's "Files at once": how many files a run encodes side by
// side, from 1 (one worker, the default) up to the number of cores.
#pragma once

#include <QMenu>

class QActionGroup;

class FilesAtOnceMenu final : public QMenu {
public:
    explicit FilesAtOnceMenu(QWidget* parent);

    int Value() const;
    // Clamped to 1..Most().
    void SetValue(int files);
    static int Most();

private:
    QActionGroup* choices_;
};
