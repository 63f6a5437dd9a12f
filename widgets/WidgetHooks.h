#pragma once

#include "core/UserPrompts.h"

// The program's answers to the core's prompts: message boxes and the
// "Print to File" dialog.

// A QMessageBox over the active window; returns the button's MsgResult.
int ShowMessageBox(const MessageRequest &request);

// The "Print to File" dialog (DlgInput) over the active window; false when
// cancelled or when asked off the user-interface thread.
bool AskFileNameWithDialog(QString &name);

// Installs both as the program's hooks.
void InstallWidgetHooks();
