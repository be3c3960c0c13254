/*
 * Asks for a template that builds MP3 names from tags and lets the user accept it only when it can
 * be parsed. Each edit runs Check, which tries the text on TagNameTemplate, shows the parser's
 * message under the field and switches Ok accordingly. Whoever opened the dialog reads Template
 * after an accepted exec; nothing is applied here.
 */
#include "NameTemplateDialog.h"

#include "encoder/output/TagNames.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

NameTemplateDialog::NameTemplateDialog(const QString& current, QWidget* parent)
    : QDialog(parent), edit_(new QLineEdit(current, this)), problem_(new QLabel(this)),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setObjectName(QStringLiteral("NameTemplateDialog"));
    setWindowTitle(QStringLiteral("Names from tags"));
    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(
        QStringLiteral("Each MP3's folders and name below its destination folder, from its source's tags.\n"
                       "Fields: {artist} {albumartist} {album} {title} {track} {disc} {year} {genre}\n"
                       "{filename} {folder} {ext}; {a|b} falls back to b, {track:02} pads with zeros.\n"
                       "Empty: the designed names."),
        this);
    hint->setObjectName(QStringLiteral("NameTemplateHint"));
    edit_->setObjectName(QStringLiteral("NameTemplateEdit"));
    edit_->setPlaceholderText(QStringLiteral("{albumartist|artist}/{album}/{track:02} {title}"));
    problem_->setObjectName(QStringLiteral("NameTemplateProblem"));
    problem_->setWordWrap(true);
    layout->addWidget(hint);
    layout->addWidget(edit_);
    layout->addWidget(problem_);
    layout->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(edit_, &QLineEdit::textChanged, this, [this] { Check(); });
    // A text given to the line edit's constructor emits no textChanged, so the opening state of
    // the message and of Ok is set by hand.
    Check();
}

QString NameTemplateDialog::Template() const
{
    return edit_->text();
}

void NameTemplateDialog::Check()
{
    QString problem;
    if (!edit_->text().isEmpty()) {
        try {
            // Built only for its exception; the object is dropped at once, and SetNameTemplate
            // builds its own from the accepted text.
            TagNameTemplate(edit_->text().toStdString());
        } catch (const std::invalid_argument& e) {
            problem = QString::fromStdString(e.what());
        }
    }
    problem_->setText(problem);
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(problem.isEmpty());
}
