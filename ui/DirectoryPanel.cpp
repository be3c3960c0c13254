/*
 * Builds the folder tree with its title bar and turns input on them into scan requests. One event
 * filter serves the tree, its viewport and the title image; Enter and the image's double click end
 * in the same key handler, which emits the signal only when a folder is really selected. Restoring
 * a stored folder makes it current, so the same selection check accepts it afterwards.
 */
#include "DirectoryPanel.h"

#include "support/Exception.h"
#include "ThemeIcon.h"

#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTreeView>
#include <QVBoxLayout>

DirectoryPanel::DirectoryPanel(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("DirPanel"));
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto* panel = new QVBoxLayout(this);
    panel->setContentsMargins(2, 2, 2, 2);
    panel->setSpacing(2);
    auto* titleBar = new QWidget(this);
    titleBar->setFixedHeight(32);
    auto* title = new QHBoxLayout(titleBar);
    title->setContentsMargins(0, 0, 0, 0);
    DirSelectLogo = new QLabel(titleBar);
    DirSelectLogo->setObjectName(QStringLiteral("DirSelectLogo"));
    DirSelectLogo->setFixedSize(32, 30);
    DirSelectLogo->setScaledContents(true);
    DirSelectLogo->setPixmap(ThemeIcon(this, "folder", QStyle::SP_DirIcon).pixmap(32, 30));
    DirPanelName = new QLabel(QStringLiteral(" Directory panel"), titleBar);
    DirPanelName->setObjectName(QStringLiteral("DirPanelName"));
    title->addWidget(DirSelectLogo);
    title->addWidget(DirPanelName, 1);
    panel->addWidget(titleBar);

    DirectoryTreeView = new QTreeView(this);
    DirectoryTreeView->setObjectName(QStringLiteral("DirectoryTreeView"));
    auto* folders = new QFileSystemModel(DirectoryTreeView);
    // Directories only: files never appear as rows, and "." and ".." are left out.
    folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    folders->setRootPath(QDir::rootPath());
    DirectoryTreeView->setModel(folders);
    // Column 0 holds the folder name; the model's other columns, such as size and date, have no
    // use here.
    for (int column = 1; column < folders->columnCount(); ++column)
        DirectoryTreeView->hideColumn(column);
    DirectoryTreeView->setHeaderHidden(true);
    DirectoryTreeView->setIndentation(19);
    DirectoryTreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    folders->setOption(QFileSystemModel::DontWatchForChanges, true);
    DirectoryTreeView->setRootIsDecorated(true);
    DirectoryTreeView->setUniformRowHeights(true);
    DirectoryTreeView->setToolTip(QString());
    panel->addWidget(DirectoryTreeView, 1);

    // Key presses reach the tree itself but mouse presses reach its viewport, so both need the
    // filter. The image is a plain label without a double click signal and needs it too.
    DirectoryTreeView->installEventFilter(this);
    DirectoryTreeView->viewport()->installEventFilter(this);
    DirSelectLogo->installEventFilter(this);
}

QString DirectoryPanel::SelectedFolder() const
{
    // The cast holds because the constructor gives the tree a QFileSystemModel; a proxy model put
    // in between would break it here and in RestoreDirectory.
    const auto* folders = static_cast<const QFileSystemModel*>(DirectoryTreeView->model());
    const QModelIndex selected = DirectoryTreeView->currentIndex();
    // Focus alone makes the first folder current, unselected: nothing was chosen.
    if (!selected.isValid() || !DirectoryTreeView->selectionModel()->isSelected(selected))
        return {};
    return folders->filePath(selected);
}

// An empty or relative path skips the lookup and only expands whatever is current. For an absolute
// path the checks come before the tree is touched, so when it throws, the previous selection
// stands.
void DirectoryPanel::RestoreDirectory(const QString& dir)
{
    auto* folders = static_cast<QFileSystemModel*>(DirectoryTreeView->model());
    if (QDir::isAbsolutePath(dir)) {
        const QModelIndex index = folders->index(dir);
        // The model's index alone isn't enough: the disk is asked as well whether the path is a
        // directory now.
        if (!index.isValid() || !QFileInfo(dir).isDir())
            throw EInOutError("Folder not found: " + dir.toStdString());
        DirectoryTreeView->setCurrentIndex(index);
        DirectoryTreeView->scrollTo(index);
    }
    const QModelIndex selected = DirectoryTreeView->currentIndex();
    if (selected.isValid())
        DirectoryTreeView->expand(selected);
}

void DirectoryPanel::DirSelectLogoDblClick()
{
    // Passes as Return, so both ways of starting a scan share one check for a selected folder.
    DirectoryTreeViewKeyPress(Qt::Key_Return);
}

void DirectoryPanel::DirectoryTreeViewKeyPress(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return;
    const QString folder = SelectedFolder();
    if (!folder.isEmpty())
        emit ScanRequested(folder);
}

bool DirectoryPanel::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (watched == DirectoryTreeView) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                DirectoryTreeViewKeyPress(key);
                // Consumed even when no folder was selected, so the tree doesn't also act on
                // Enter.
                return true;
            }
        }
        break;
    case QEvent::MouseButtonDblClick:
        if (watched == DirSelectLogo) {
            DirSelectLogoDblClick();
            return true;
        }
        break;
    case QEvent::MouseButtonPress:
        // A right click selects the folder under the mouse, as a left click does.
        if (watched == DirectoryTreeView->viewport()) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::RightButton) {
                const QModelIndex at = DirectoryTreeView->indexAt(mouse->position().toPoint());
                // In single selection mode making a row current also selects it. Below the last
                // row the index is invalid and the selection stays. The event isn't consumed, so
                // the view still handles the press.
                if (at.isValid())
                    DirectoryTreeView->setCurrentIndex(at);
            }
        }
        break;
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}
