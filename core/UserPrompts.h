#pragma once

#include <QString>

#include <functional>

class CancelToken;

// Every message box and every question the program asks goes through the
// hooks here, so that the program (widgets), prtool-cli (standard error) and
// the tests (a script) each answer them their own way.
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MsgIcon { None, Information, Warning, Error, Question };

// Results, with the values of the dialog framework's button ids.
enum MsgResult { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

struct MessageRequest {
    QString text;
    QString caption;
    MsgButtons buttons = MsgButtons::Ok;
    MsgIcon icon = MsgIcon::None;
    // No is the default answer (Enter, and nobody to ask): a question whose
    // Yes can make the printer unusable.
    bool defaultNo = false;
};

using MessageHandler = std::function<int(const MessageRequest &)>;
// Asks for the name of the print-to-file output; false when the user
// cancelled. Called on the user-interface thread.
using FileNamePrompt = std::function<bool(QString &name)>;

// The bundle of hooks. An empty member keeps the default: messages go to
// standard error and are answered by their first button; the file name is
// not asked for (the answer is "cancel").
struct UiHooks {
    MessageHandler showMessage;
    FileNamePrompt askFileName;
};

// Replaces every hook at once.
void InstallUiHooks(UiHooks hooks);
// Replaces one hook; an empty one restores its default.
void SetMessageHandler(MessageHandler handler);
void SetFileNamePrompt(FileNamePrompt prompt);

// Shows a message box and returns the button pressed. An empty caption means
// the application title. From a worker thread the box is shown on the
// user-interface thread while the worker waits; a cancelled token releases
// the worker (the result is then IDCANCEL).
int ShowMessage(const QString &text, MsgButtons buttons = MsgButtons::Ok,
                MsgIcon icon = MsgIcon::None, const QString &caption = QString(),
                CancelToken *cancel = nullptr);

// A Yes/No question whose default answer is No; IDYES or IDNO (IDCANCEL
// when a cancelled token released a worker).
int AskYesNoDefaultNo(const QString &text, MsgIcon icon = MsgIcon::Question,
                      CancelToken *cancel = nullptr);

// Asks for a print-to-file name through the hook; false (cancel) without one.
bool AskFileName(QString &name);

// The caption of every message box.
QString AppTitle();
void SetAppTitle(const QString &title);
