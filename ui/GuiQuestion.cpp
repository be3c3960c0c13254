#include "GuiQuestion.h"

#include "Debug.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

namespace {

bool AskOnGuiThread(const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    box.setObjectName(QStringLiteral("QuestionBox"));
    return box.exec() == QMessageBox::Yes;
}

} // namespace

bool ShowQuestionBox(const std::string& caption, const std::string& text)
{
    const QString title = QString::fromStdString(caption);
    QString message = QString::fromStdString(text);
    message.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));

    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return AskOnGuiThread(title, message);
    bool yes = false;
    QMetaObject::invokeMethod(
        app, [&] { yes = AskOnGuiThread(title, message); }, Qt::BlockingQueuedConnection);
    return yes;
}

void InstallGuiQuestionHandler()
{
    SetQuestionHandler(ShowQuestionBox);
}
