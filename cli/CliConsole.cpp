/*
 * Writes prtool-cli's own messages and a terminal progress line to standard error, through the err
 * callback of a CliConsole. A ProgressLine redraws itself in place with a carriage return and
 * records itself as the active line. Error and the message handler call EndActiveProgress first,
 * so that their text starts on a line of its own. Stopped and UsageError wrap Error and return
 * their exit statuses, and CliMessageHandler answers message boxes without asking anyone.
 */
#include "cli/CliConsole.h"

#include "cli/CliOptions.h"

namespace {

// Set by Show and cleared by End, and the destructor calls End, so it never points at a
// ProgressLine that has been destroyed.
ProgressLine *g_activeProgress = nullptr;

} // namespace

void ProgressLine::Show(const QString &text)
{
    // Nothing is written when progress is off, when there is no error sink, or when the text is
    // unchanged, so repeated calls with the same text do not redraw.
    if (!m_console.progress || !m_console.err || text == m_last)
        return;
    QString line = QLatin1Char('\r') + text;
    // Blanks over the end of a longer previous text.
    if (text.size() < m_last.size())
        line += QString(m_last.size() - text.size(), QLatin1Char(' '));
    m_console.err(line);
    m_last = text;
    g_activeProgress = this;
}

void ProgressLine::End()
{
    if (g_activeProgress == this)
        g_activeProgress = nullptr;
    // A line that never showed any text writes no newline.
    if (m_last.isEmpty())
        return;
    m_console.err(QStringLiteral("\n"));
    m_last.clear();
}

void EndActiveProgress()
{
    if (g_activeProgress)
        g_activeProgress->End();
}

void Error(const CliConsole &console, const QString &text)
{
    EndActiveProgress();
    if (console.err)
        console.err(text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n'));
}

int Stopped(const CliConsole &console, const QString &holds)
{
    Error(console, QStringLiteral("stopped: ") + holds);
    return kExitInterrupted;
}

int UsageError(const CliConsole &console, const QString &text)
{
    Error(console, QStringLiteral("prtool-cli: %1\nTry 'prtool-cli --help'.").arg(text));
    return kExitUsage;
}

void Warn(const QString &text)
{
    ShowMessage(text, MsgButtons::Ok, MsgIcon::Warning);
}

int ExitOf(JobResult result)
{
    switch (result) {
    case JobResult::Done: return kExitOk;
    case JobResult::Cancelled: return kExitInterrupted;
    case JobResult::Failed: break;
    }
    return kExitFailed;
}

MessageHandler CliMessageHandler(std::function<void(const QString &)> err)
{
    return [err = std::move(err)](const MessageRequest &request) {
        EndActiveProgress();
        QString text = request.text;
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        while (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        if (err)
            err(text + QLatin1Char('\n'));
        // A question whose default is No is answered No, whatever its buttons; any other Yes/No
        // question is answered Yes, and an Ok box Ok.
        if (request.defaultNo)
            return static_cast<int>(IDNO);
        switch (request.buttons) {
        case MsgButtons::YesNo:
        case MsgButtons::YesNoCancel: return static_cast<int>(IDYES);
        case MsgButtons::Ok:
        case MsgButtons::OkCancel: break;
        }
        return static_cast<int>(IDOK);
    };
}
