/*
 * Builds a main window with named actions, a menu, widgets and a second dialog, all with known
 * starting texts and sizes that a test can compare with after a translation. The constructor does
 * all the work, and the struct's pointers only refer to objects that Qt's parent chain deletes
 * together with window.
 */
#include "FixtureWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

// The constructor takes the number of columns from this list, so a caption added here adds a
// column as well.
const QStringList FixtureWindow::kColumnCaptions = {
    QStringLiteral("Name"),     QStringLiteral("Path"),  QStringLiteral("ResultPath"),
    QStringLiteral("Progress"), QStringLiteral("Bytes"), QStringLiteral("BPS")};

namespace {
// Returns the pointer with its own type, so that an object can be made, named and stored in one
// statement.
template <typename T>
T* Named(T* object, const char* name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}
}  // namespace

FixtureWindow::FixtureWindow()
{
    window.setObjectName(QStringLiteral("ZOTA"));
    window.setWindowTitle(QStringLiteral("TQ MP3 Encoder v0.2.12 beta"));
    window.resize(793, 574);

    addFiles = Named(new QAction(QStringLiteral("Add files"), &window), "AddFiles");
    addFiles->setToolTip(QStringLiteral("Add files to the list"));
    startEncoding = Named(new QAction(QStringLiteral("Encode"), &window), "StartEncoding");
    help = Named(window.menuBar()->addMenu(QStringLiteral("Help")), "Help1");
    // The menu only shows the action; its owner stays window, its parent.
    help->addAction(addFiles);

    auto* central = new QWidget(&window);
    auto* layout = new QVBoxLayout(central);
    label = Named(new QLabel(QStringLiteral("Speed:"), central), "Label1");
    list = Named(new QTreeWidget(central), "ListView1");
    list->setColumnCount(int(kColumnCaptions.size()));
    list->setHeaderLabels(kColumnCaptions);
    // Otherwise the last column would grow to fill the header instead of keeping its 100 + 10 * 5
    // = 150.
    list->header()->setStretchLastSection(false);
    for (int i = 0; i < list->columnCount(); ++i)
        list->setColumnWidth(i, kColumnWidth0 + 10 * i);
    spin = Named(new QSpinBox(central), "SpinEdit1");
    group = Named(new QGroupBox(QStringLiteral("Mode"), central), "GroupBox1");
    // Its parent is the group box, one level below the other widgets, and so the layout loop
    // leaves it out.
    groupLabel = Named(new QLabel(QStringLiteral("Inner"), group), "Label2");
    edit = Named(new QLineEdit(QStringLiteral("dir"), central), "Edit1");
    notes = Named(new QPlainTextEdit(QStringLiteral("notes"), central), "Memo1");
    check = Named(new QCheckBox(QStringLiteral("Delete source"), central), "DeleteSource");
    panel = Named(new ListPanel(central), "Panel1");
    for (QWidget* widget : std::initializer_list<QWidget*>{label, list, spin, group, edit, notes, check, panel})
        layout->addWidget(widget);
    window.setCentralWidget(central);

    // Being a child of window, the dialog and its label turn up in a plain search of the window's
    // children, although they belong to another window.
    dialog = Named(new QDialog(&window), "PropertiesPopup");
    dialogLabel = Named(new QLabel(QStringLiteral("Bitrate"), dialog), "DialogLabel");
}
