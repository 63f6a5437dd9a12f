#pragma once

#include "core/UserPrompts.h"

// The program's answers to the core's prompts: message boxes and the
// "Print to File" dialog.

class QFont;
class QMessageBox;

// A QMessageBox over the active window; returns the button's MsgResult.
int ShowMessageBox(const MessageRequest &request);

// The least width of a message box with this caption: the caption in a bold
// title font beside the title bar's icon and its window buttons, which the
// window manager draws and nothing here can measure, so they get a fixed
// allowance. A box sized to a short text would otherwise cut its caption.
int MessageBoxMinimumWidth(const QString &caption, const QFont &font);
// Widens the box to at least that width (its buttons keep their own room).
void WidenForCaption(QMessageBox &box);

// The "Print to File" dialog (DlgInput) over the active window; false when
// cancelled or when asked off the user-interface thread.
bool AskFileNameWithDialog(QString &name);

// Installs both as the program's hooks, and the wait hook that keeps the
// windows painted while a job waits for the printer's answer.
void InstallWidgetHooks();
