#pragma once

#include <QString>

#include <functional>

class CancelToken;

// Every message box of the program goes through ShowMessage, so that tests can
// read the texts and script the answers.
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MsgIcon { None, Information, Warning, Error, Question };

// Results, with the values of the dialog framework's button ids.
enum MsgResult { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

struct MessageRequest {
    QString text;
    QString caption;
    MsgButtons buttons = MsgButtons::Ok;
    MsgIcon icon = MsgIcon::None;
};

using MessageHandler = std::function<int(const MessageRequest &)>;

// Shows a message box and returns the button pressed. An empty caption means
// the application title. From a worker thread the box is shown on the
// user-interface thread while the worker waits; a cancelled token releases
// the worker (the result is then IDCANCEL).
int ShowMessage(const QString &text, MsgButtons buttons = MsgButtons::Ok,
                MsgIcon icon = MsgIcon::None, const QString &caption = QString(),
                CancelToken *cancel = nullptr);

// Replaces the way messages are shown; an empty handler restores the default
// (a QMessageBox in a widget application, standard error otherwise).
void SetMessageHandler(MessageHandler handler);

// The caption of every message box.
QString AppTitle();
void SetAppTitle(const QString &title);
