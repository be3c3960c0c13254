// Encode control and the file and settings entry points. The run, the file
// dialog, the folder scan and the settings dialog come with their own parts;
// until then these handlers are the places they plug into.
#include "Main.h"

#include <QAction>
#include <QFrame>
#include <QSplitter>

void TZOTAMain::AddFilesExecute() {}

void TZOTAMain::EncodeActionExecute() {}

void TZOTAMain::StopEncodingExecute()
{
    if (EncodeRun* run = EncodeThread.load())
        run->Terminate();
}

void TZOTAMain::EncoderOptionsExecute() {}

void TZOTAMain::Properties1Click() {}

void TZOTAMain::DeleteSourceActionExecute()
{
    // The action flips its own check mark; the option follows it.
    DeleteSource = DeleteSourceAction->isChecked();
}

void TZOTAMain::ToggleDirPanelExecute()
{
    DirPanel->setVisible(ToggleDirPanel->isChecked());
}

void TZOTAMain::DisableActions()
{
    for (QAction* action : ActionList) {
        if (action->property("category").toString() == QLatin1String(DisabledableCategory))
            action->setEnabled(false);
    }
    StopEncoding->setEnabled(true);
}

void TZOTAMain::EnableActions()
{
    for (QAction* action : ActionList) {
        if (action->property("category").toString() == QLatin1String(DisabledableCategory))
            action->setEnabled(true);
    }
    StopEncoding->setEnabled(false);
}

void TZOTAMain::AutoEncode() {}

void TZOTAMain::TimerTimer() {}
