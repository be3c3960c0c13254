#include "GuiQuestion.h"

#include "Debug.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

namespace {

bool AskOnGuiThread(const QString& caption, const QString& text, QuestionIcon icon)
{
    QMessageBox box(icon == QuestionIcon::Question ? QMessageBox::Question : QMessageBox::Critical,
                    caption, text, QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    box.setObjectName(QStringLiteral("QuestionBox"));
    return box.exec() == QMessageBox::Yes;
}

// A question from another thread, waiting for the GUI thread's answer.
struct WaitingQuestion {
    bool answered = false;
    bool yes = true;
};

struct Waiting {
    std::mutex mutex;
    std::condition_variable answered;
    std::set<std::shared_ptr<WaitingQuestion>> questions;
    bool released = false;
};

Waiting& Questions()
{
    static Waiting waiting;
    return waiting;
}

void Answer(const std::shared_ptr<WaitingQuestion>& question, bool yes)
{
    Waiting& w = Questions();
    {
        std::lock_guard lock(w.mutex);
        if (question->answered)
            return;
        question->answered = true;
        question->yes = yes;
    }
    w.answered.notify_all();
}

bool IsAnswered(const std::shared_ptr<WaitingQuestion>& question)
{
    std::lock_guard lock(Questions().mutex);
    return question->answered;
}

bool AskFromOtherThread(QCoreApplication* app, const QString& caption, const QString& text,
                        QuestionIcon icon)
{
    Waiting& w = Questions();
    auto question = std::make_shared<WaitingQuestion>();
    {
        std::lock_guard lock(w.mutex);
        if (w.released)
            return true;
        w.questions.insert(question);
    }
    QMetaObject::invokeMethod(
        app,
        [question, caption, text, icon] {
            if (!IsAnswered(question))
                Answer(question, AskOnGuiThread(caption, text, icon));
        },
        Qt::QueuedConnection);
    std::unique_lock lock(w.mutex);
    w.answered.wait(lock, [&] { return question->answered; });
    w.questions.erase(question);
    return question->yes;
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
    return AskFromOtherThread(app, title, message, icon);
}

void InstallGuiQuestionHandler()
{
    {
        std::lock_guard lock(Questions().mutex);
        Questions().released = false;
    }
    SetQuestionHandler(ShowQuestionBox);
}

void ReleaseWaitingQuestions()
{
    Waiting& w = Questions();
    {
        std::lock_guard lock(w.mutex);
        w.released = true;
        for (const auto& question : w.questions) {
            question->answered = true;
            question->yes = true;
        }
    }
    w.answered.notify_all();
}
