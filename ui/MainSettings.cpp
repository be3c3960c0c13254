// The settings dialog as the window runs it: for the defaults from the
// Options menu, for the selected rows from the list's popup menu.
#include "JobItem.h"
#include "Main.h"
#include "PropertiesPopup.h"
#include "UpdateBracket.h"

#include <QMenu>
#include <QTreeWidget>

void TZOTAMain::CreatePropertiesDialog()
{
    properties_ = new TProperties(*ListView1, defaultConfig_, this);
}

void TZOTAMain::EncoderOptionsExecute()
{
    RunPropertiesDialog();
}

void TZOTAMain::Properties1Click()
{
    // The first show centres the dialog on the window; afterwards it opens where the menu was.
    if (properties_->WasShown())
        properties_->move(PopupMenu->pos());
    RunPropertiesDialog();
}

void TZOTAMain::RunPropertiesDialog()
{
    if (properties_->exec() != QDialog::Accepted)
        return;
    const DialogEncoderChoice choice = properties_->Choice();
    const QString directory = properties_->ChosenDirectory();
    const UpdateBracket bracket(ListView1);
    for (int i = 0; i < ListView1->JobCount(); ++i) {
        JobItem* item = ListView1->JobAt(i);
        if (!item->isSelected())
            continue;
        item->setText(ResultPathColumn,
                      ResultPathInDirectory(directory, item->Output(), item->NameBelow()));
        if (TEncoderConfig* config = item->Config())
            ApplyDialogToItem(*config, choice);
    }
}
