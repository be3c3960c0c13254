// A small window shaped like the program's main window, for translation tests.
#pragma once

#include <QMainWindow>
#include <QObject>
#include <QStringList>

class QAction;
class QCheckBox;
class QDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QSpinBox;
class QTreeWidget;

// A widget with properties that hold a list and an object: neither takes text.
class ListPanel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QStringList Lines MEMBER lines_)
    Q_PROPERTY(QObject* Partner MEMBER partner_)

public:
    using QWidget::QWidget;

private:
    QStringList lines_;
    QObject* partner_ = nullptr;
};

struct FixtureWindow {
    FixtureWindow();

    static const QStringList kColumnCaptions;
    static constexpr int kColumnWidth0 = 100;  // column i is kColumnWidth0 + 10 * i wide

    QMainWindow window;  // owns everything below
    QAction* addFiles;
    QAction* startEncoding;
    QMenu* help;
    QLabel* label;
    QTreeWidget* list;
    QSpinBox* spin;
    QGroupBox* group;
    QLabel* groupLabel;
    QLineEdit* edit;
    QPlainTextEdit* notes;
    QCheckBox* check;
    ListPanel* panel;
    QDialog* dialog;  // a separate window parented to the main one
    QLabel* dialogLabel;
};
