// File > Mirror a library...: the source folder, the destination, the
// encoder settings, names from tags and pruning of a mirror, as stored the
// last time it was confirmed.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TObjectTranslate;

// What the dialog was confirmed with; positions are those of the encoder's tables.
struct MirrorRequest {
    QString source;
    QString destination;
    int bitrate = 11; // 128 kbit/s
    int mode = 1;     // joint stereo
    bool namesFromTags = false;
    QString nameTemplate;
    bool prune = false;
};

class TMirrorDialog : public QDialog {
    Q_OBJECT

public:
    explicit TMirrorDialog(QWidget* parent);

    // As the controls stand.
    MirrorRequest Request() const;
    void SetRequest(const MirrorRequest& request);
    // The choices stored by the last confirmed dialog (the defaults without).
    static MirrorRequest StoredRequest();
    static void Store(const MirrorRequest& request);

    // The texts built at run time from the translator's variables.
    void TranslateComposedTexts(const TObjectTranslate& translator);
    static const QStringList& LanguageVariables();
    // The closing line of a mirror, "%1 encoded, ..." in the order of
    // MirrorCounts, in the dialog's language.
    const QString& SummaryFormat() const { return summaryText_; }
    static QString DefaultSummaryFormat();
    // Why the choices cannot be taken, in the dialog's words; "" when they can.
    QString Problem() const;

    void accept() override;

private:
    void Browse(QLineEdit& edit);

    QLineEdit* sourceEdit_;
    QLineEdit* destinationEdit_;
    QComboBox* bitrateValue_;
    QComboBox* modeValue_;
    QCheckBox* namesFromTags_;
    QLineEdit* nameEdit_;
    QCheckBox* prune_;
    QLabel* problemLabel_;
    QString noSourceText_;
    QString noDestinationText_;
    QString badNameText_;
    QString insideText_;
    QString summaryText_;
};
