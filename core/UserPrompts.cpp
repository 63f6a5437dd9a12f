/*
 * Routes every message box and file-name question through replaceable hooks, kept in globals under
 * one mutex. Show copies the current handler and wraps the request in a shared Box. It runs the
 * box directly when there is no application or the caller is already on the application's thread;
 * otherwise it uses RunOnObjectThread, so a cancelled token releases a waiting worker with
 * IDCANCEL. Without a handler, the text goes to standard error and the default button answers.
 */
#include "core/UserPrompts.h"

#include "core/SyncCall.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

namespace {

std::mutex g_mutex;
MessageHandler g_handler;
FileNamePrompt g_fileNamePrompt;
QString g_appTitle = QStringLiteral("prtool");

// Questions default to Yes and the rest to OK: YesNoCancel gives IDYES (6), OkCancel gives IDOK
// (1).
int DefaultAnswer(MsgButtons buttons)
{
    switch (buttons) {
    case MsgButtons::YesNo:
    case MsgButtons::YesNoCancel: return IDYES;
    case MsgButtons::Ok:
    case MsgButtons::OkCancel: break;
    }
    return IDOK;
}

int ShowDefault(const MessageRequest &request)
{
    // Nobody to ask (the command line): the text goes to standard error and
    // the default button answers.
    std::fprintf(stderr, "%s\n", request.text.toLocal8Bit().constData());
    // defaultNo takes precedence over the button set, so a risky question answers IDNO (7) when
    // nobody is asked.
    if (request.defaultNo)
        return IDNO;
    return DefaultAnswer(request.buttons);
}

int Show(MessageRequest request, CancelToken *cancel);

} // namespace

int ShowMessage(const QString &text, MsgButtons buttons, MsgIcon icon, const QString &caption,
                CancelToken *cancel)
{
    return Show({text, caption, buttons, icon}, cancel);
}

int AskYesNoDefaultNo(const QString &text, MsgIcon icon, CancelToken *cancel)
{
    MessageRequest request{text, QString(), MsgButtons::YesNo, icon};
    request.defaultNo = true;
    return Show(std::move(request), cancel);
}

namespace {

int Show(MessageRequest request, CancelToken *cancel)
{
    // The box may still be open when a cancelled worker has returned from
    // here: what it shows and answers into lives with the box, not on the
    // worker's stack.
    struct Box {
        MessageRequest request;
        MessageHandler handler;
        // Stays IDCANCEL until the show functor writes the answer.
        int result = IDCANCEL;
    };
    auto box = std::make_shared<Box>();
    if (request.caption.isEmpty())
        request.caption = AppTitle();
    box->request = std::move(request);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The handler is copied under the lock, which is not held while the box is open, so
        // replacing a hook does not wait for an open box.
        box->handler = g_handler;
    }
    auto show = [box]() {
        box->result = box->handler ? box->handler(box->request) : ShowDefault(box->request);
    };

    QCoreApplication *app = QCoreApplication::instance();
    // With no application object there is no event loop to queue on, so the box is shown on the
    // calling thread.
    if (!app || app->thread() == QThread::currentThread()) {
        show();
        return box->result;
    }

    // Released before the box was answered: cancelled, whatever comes later.
    if (!RunOnObjectThread(app, show, cancel))
        return IDCANCEL;
    return box->result;
}

} // namespace

void InstallUiHooks(UiHooks hooks)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_handler = std::move(hooks.showMessage);
    g_fileNamePrompt = std::move(hooks.askFileName);
}

void SetFileNamePrompt(FileNamePrompt prompt)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_fileNamePrompt = std::move(prompt);
}

bool AskFileName(QString &name)
{
    FileNamePrompt prompt;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        prompt = g_fileNamePrompt;
    }
    // An empty prompt counts as a cancel.
    return prompt && prompt(name);
}

void SetMessageHandler(MessageHandler handler)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_handler = std::move(handler);
}

QString AppTitle()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_appTitle;
}

void SetAppTitle(const QString &title)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_appTitle = title;
}
