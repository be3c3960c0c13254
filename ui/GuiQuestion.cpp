#include "GuiQuestion.h"

#include "support/Debug.h"
#include "encoder/run/GuiHandOff.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

bool AskOnGuiThread(const QString& caption, const QString& text, QuestionIcon icon)
{
    QMessageBox box(icon == QuestionIcon::Question ? QMessageBox::Question : QMessageBox::Critical,
                    caption, text, QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    box.setObjectName(QStringLiteral("QuestionBox"));
    return box.exec() == QMessageBox::Yes;
}

// Questions from other threads: one box at a time, and while it is open the
// workers' hand-offs that share the turn wait.
// Made on first use, once the application exists.
struct Questions {
    std::shared_ptr<QuestionTurn> turn = std::make_shared<QuestionTurn>();
    GuiHandOff handOff{QCoreApplication::instance()};
};

Questions& WorkerQuestions()
{
    static Questions questions;
    return questions;
}

bool AskFromOtherThread(const QString& caption, const QString& text, QuestionIcon icon)
{
    Questions& q = WorkerQuestions();
    return q.turn->Take([&] {
        // A release while the box is open lets this thread go on before the
        // box returns: the box writes into an answer that outlives it.
        auto yes = std::make_shared<std::atomic<bool>>(true);
        q.handOff.Run([yes, caption, text, icon] { *yes = AskOnGuiThread(caption, text, icon); });
        // Released (the window waits for the worker): Yes without a box.
        return yes->load();
    });
}

} // namespace

bool ShowQuestionBox(const std::string& caption, const std::string& text, QuestionIcon icon)
{
    const QString title = QString::fromStdString(caption);
    QString message = QString::fromStdString(text);
    message.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));

    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return AskOnGuiThread(title, message, icon);
    return AskFromOtherThread(title, message, icon);
}

void InstallGuiQuestionHandler()
{
    Questions& q = WorkerQuestions();
    q.handOff.Renew();
    q.turn->Renew();
    SetQuestionHandler(ShowQuestionBox);
}

std::shared_ptr<QuestionTurn> WorkerQuestionTurn()
{
    return WorkerQuestions().turn;
}

void ReleaseWaitingQuestions()
{
    Questions& q = WorkerQuestions();
    q.turn->Release();
    q.handOff.Release();
}
