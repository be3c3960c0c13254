// The encoder settings dialog: encode type, bit rates, quality, mode and the
// destination folder of the selected job items.
#pragma once

#include "encoder/EncoderConfig.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class TObjectTranslate;

class TProperties : public QDialog {
    Q_OBJECT

public:
    // jobs and defaultConfig belong to the main window, which outlives the dialog.
    TProperties(QTreeWidget& jobs, TEncoderConfig& defaultConfig, QWidget* parent);

    // The folder browser, replaceable so that tests choose without a desktop:
    // gets the dialog and the folder it last ended in, returns the chosen
    // folder or an empty text. nullptr restores the system's browser.
    using FolderChooser = std::function<QString(QWidget* parent, const QString& startDir)>;
    static void SetFolderChooser(FolderChooser chooser);

    // The controls' current choice.
    DialogEncoderChoice Choice() const;
    bool VbrPageActive() const;
    // The destination folder typed; empty leaves each row's folder.
    QString ChosenDirectory() const;
    bool WasShown() const { return wasShown_; }

    // The caption built at each show ("Properties: %1", "%1 files") from the
    // translator's variables; one that the file lacks keeps the built-in text.
    void TranslateComposedTexts(const TObjectTranslate& translator);
    static const QStringList& LanguageVariables();

    void FormShow();
    void Button1Click();
    void Button2Click();
    void EncodeTypeChange();
    void FolderBrowseClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Controls, named as a language file addresses them; tests reach them by these names.
    QLabel* Label1 = nullptr;
    QLineEdit* DestinationDirectory = nullptr;
    QToolButton* FolderBrowse = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QComboBox* EncodeType = nullptr;
    QTabWidget* MethodsPC = nullptr;
    QWidget* CBRTS = nullptr;
    QWidget* VBRTS = nullptr;
    QLabel* Label3 = nullptr;
    QComboBox* BitrateValue = nullptr;
    QLabel* Label4 = nullptr;
    QComboBox* QualityValue = nullptr;
    QLabel* Label6 = nullptr;
    QComboBox* MinBitrateValue = nullptr;
    QLabel* Label7 = nullptr;
    QComboBox* MaxBitrateValue = nullptr;
    QLabel* Label5 = nullptr;
    QSlider* VBRQuality = nullptr;
    QLabel* VBRQMax = nullptr;
    QLabel* VBRQMin = nullptr;
    QGroupBox* StereoMode = nullptr;
    QButtonGroup* StereoModeButtons = nullptr;
    QLabel* AdjustmentLabel = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* DestinationName = nullptr;


    void CreateControls();
    void LoadStoredPositions();
    // The OK side effects: DefaultConfig, then the stored positions.
    void StoreChoice();
    void SetStereoModePosition(int position);
    int StereoModePosition() const;
    // Enter accepts and Escape cancels unless a button has the focus.
    bool FormKeyDown(QObject* target, int key, Qt::KeyboardModifiers shift);

    QTreeWidget& jobs_;
    TEncoderConfig& defaultConfig_;
    QString browseDir_; // where the folder browser last ended, this run only
    QString captionFormat_ = QStringLiteral("Properties: %1");
    QString filesFormat_ = QStringLiteral("%1 files");
    bool wasShown_ = false;
};

// directory, then one separator, then the file name of resultPath (or the
// name from tags below it); an empty directory leaves resultPath as it is.
QString ResultPathInDirectory(const QString& directory, const QString& resultPath,
                              const QString& nameBelow = {});
