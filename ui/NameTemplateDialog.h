// "Names from tags...": a zota-cli --name template for the rows' MP3 names,
// refused in words until it reads; empty gives the designed names back.
#pragma once

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

class NameTemplateDialog final : public QDialog {
public:
    NameTemplateDialog(const QString& current, QWidget* parent);

    QString Template() const;

private:
    void Check();

    QLineEdit* edit_;
    QLabel* problem_;
    QDialogButtonBox* buttons_;
};
