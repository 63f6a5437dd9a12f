// prtool-cli: every logo job of prtool without dialogs, for scripts.

#include "cli/CliOptions.h"
#include "cli/CliRunner.h"
#include "cli/ScaledClock.h"
#include "core/StopFlag.h"
#include "core/UserPrompts.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

extern "C" void OnStopSignal(int)
{
    RequestStop();
}

void Write(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char **argv)
{
    // No widgets and no display: the image decoders and the ports need only
    // the core application.
    QCoreApplication app(argc, argv);

    // A printer that hangs up is a failed write, not the end of the program;
    // Ctrl-C and kill stop a job between images or print commands, so that
    // the printer is left in a defined state. No SA_RESTART: a call waiting
    // for the printer returns at the signal instead of waiting on.
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction stop {};
    stop.sa_handler = OnStopSignal;
    stop.sa_flags = 0;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);

    CliConsole console;
    console.out = [](const QString &text) { Write(stdout, text); };
    console.err = [](const QString &text) { Write(stderr, text); };
    console.progress = ::isatty(STDERR_FILENO) == 1;
    console.stop = [] { return StopRequested(); };

    // Tests only: the printer's pacing shortened by a factor, through the same
    // clock every pause of the jobs goes through.
    std::unique_ptr<ScaledClock> clock;
    QString error;
    const auto scale = ParseTimeScale(qEnvironmentVariable(kTimeScaleVariable), &error);
    if (!error.isEmpty()) {
        console.err(QStringLiteral("prtool-cli: %1\n").arg(error));
        return kExitUsage;
    }
    if (scale) {
        clock = std::make_unique<ScaledClock>(*scale);
        SetClock(clock.get());
    }

    // Messages go to standard error; nothing is asked (FILE:PATH names the
    // print-to-file output).
    InstallUiHooks({CliMessageHandler(console.err), {}});
    const int status = RunPrtoolCli(QCoreApplication::arguments().mid(1), console);
    InstallUiHooks({});
    SetClock(nullptr);
    return status;
}
