#include "cli/ProvisionWorker.h"

#include "cli/CliOptions.h"
#include "cli/CliRunner.h"
#include "core/StopFlag.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>

#include <unistd.h>

// A printer's steps used to start a prtool-cli each, about 10 ms of CPU time
// a start (the dynamic linking of Qt and its libraries): with dozens of
// printers in parallel the starts alone kept the processor busy. One process
// per printer keeps one printer's crash away from the others all the same.

namespace {

// One line of standard input, without its end; false at the end of the
// input. A stop signal interrupts the read: it is tried again, the stop is
// seen by the command that follows.
bool ReadLine(QByteArray *line)
{
    static QByteArray pending;
    for (;;) {
        const qsizetype end = pending.indexOf('\n');
        if (end >= 0) {
            *line = pending.left(end);
            pending.remove(0, end + 1);
            return true;
        }
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        pending.append(buffer, n);
    }
}

bool WriteAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

int RunProvisionWorker(const CliConsole &console)
{
    // The answers go on a descriptor of their own: whatever else writes to
    // the standard output (a library's notice) goes to the standard error and
    // cannot break an answer.
    const int answers = ::dup(STDOUT_FILENO);
    if (answers < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        Error(console, QStringLiteral("prtool-cli: %1: no standard output")
                           .arg(QLatin1String(kProvisionWorkerCommand)));
        return kExitFailed;
    }
    QByteArray line;
    int status = kExitOk;
    while (!StopRequested() && ReadLine(&line)) {
        const QJsonArray words = QJsonDocument::fromJson(line).array();
        QStringList args;
        for (const QJsonValue w : words)
            args << w.toString();
        QString out;
        QString err;
        CliConsole captured;
        captured.out = [&out](const QString &text) { out += text; };
        captured.err = [&err](const QString &text) { err += text; };
        captured.progress = false;
        captured.stop = console.stop;
        InstallUiHooks({CliMessageHandler(captured.err), {}});
        int result = kExitUsage;
        if (args.isEmpty() || args.first() == QLatin1String("provision") ||
            args.first() == QLatin1String(kProvisionWorkerCommand))
            Error(captured, QStringLiteral("prtool-cli: %1 runs a printer's commands, not '%2'")
                                .arg(QLatin1String(kProvisionWorkerCommand), args.value(0)));
        else
            result = RunPrtoolCli(args, captured);
        // As prtool-cli ends a command alone that a stop cut short.
        if (StopRequested() && result == kExitFailed)
            result = Stopped(captured, QStringLiteral("the job did not run to its end; the "
                                                      "printer may hold part of it"));
        InstallUiHooks({CliMessageHandler(console.err), {}});
        const QJsonObject answer{{QStringLiteral("status"), result},
                                 {QStringLiteral("out"), out},
                                 {QStringLiteral("err"), err}};
        if (!WriteAll(answers, QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n')) {
            status = kExitFailed;
            break;
        }
    }
    ::close(answers);
    return status;
}
