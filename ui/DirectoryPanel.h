// The directory panel: a folder tree under a title bar. Enter in the tree or
// a double click on the title image asks for a scan of the selected folder.
#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QTreeView;

inline constexpr int DesignDirPanelWidth = 233;

class DirectoryPanel final : public QFrame {
    Q_OBJECT

public:
    explicit DirectoryPanel(QWidget* parent);

    // The folder selected in the tree; empty when none.
    QString SelectedFolder() const;
    // Selects and opens a stored folder; one that is gone raises EInOutError.
    void RestoreDirectory(const QString& dir);
    void DirectoryTreeViewKeyPress(int key);
    void DirSelectLogoDblClick();
    // The title bar's caption, which a scan replaces while it lasts.
    QLabel& Title() { return *DirPanelName; }

signals:
    void ScanRequested(const QString& folder);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* DirSelectLogo = nullptr;
    QLabel* DirPanelName = nullptr;
    QTreeView* DirectoryTreeView = nullptr;
};
