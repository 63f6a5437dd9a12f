// prtool-cli: every logo job of prtool without dialogs, for scripts.

#include "cli/CliConsole.h"
#include "cli/CliOptions.h"
#include "cli/CliRunner.h"
#include "cli/ScaledClock.h"
#include "core/StopFlag.h"
#include "core/UserPrompts.h"
#include "ethlink/ethlink.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <atomic>
#include <memory>

#include <unistd.h>

namespace {

// The stop's grace in real milliseconds, through the clock in use (a test's
// scaled clock shortens it); read by the signal handler.
std::atomic<int> g_graceMs{kStopGraceMs};

extern "C" void OnStopSignal(int)
{
    RequestStop();
    // ethlink cannot see the stop request: a network write, connect or close
    // that waits for the printer gives up once it has taken nothing for the
    // grace.
    EthLimitStall(g_graceMs.load(std::memory_order_relaxed));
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

    // A printer that hangs up is a failed write, not the end of the program.
    // Ctrl-C, kill and a closed terminal or dropped session (SIGHUP) stop the
    // job: every wait looks at the stop request, nothing new is sent, and the
    // job says what the printer holds (exit status 130). No SA_RESTART: a
    // call waiting for the printer returns at the signal instead of waiting
    // on.
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction stop {};
    stop.sa_handler = OnStopSignal;
    stop.sa_flags = 0;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGHUP, &stop, nullptr);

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
    g_graceMs.store(StopGraceMs());

    // Messages go to standard error; nothing is asked (FILE:PATH names the
    // print-to-file output).
    InstallUiHooks({CliMessageHandler(console.err), {}});
    const QStringList args = QCoreApplication::arguments().mid(1);
    int status = RunPrtoolCli(args, console);
    // A job that a stop ended on a path that did not tell what it sent: it
    // is no failure of its own, and what the printer holds is not known.
    if (StopRequested() && status == kExitFailed && args.value(0) != QLatin1String("provision"))
        status = Stopped(console, QStringLiteral("the job did not run to its end; the printer "
                                                 "may hold part of it"));
    InstallUiHooks({});
    SetClock(nullptr);
    return status;
}
