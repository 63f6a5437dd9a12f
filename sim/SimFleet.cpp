/*
 * Starts a fleet of printer-sim child processes one at a time. Each gets its own state subfolder
 * and TCP port, plus a UDP address counted from the options when one is given. The fleet waits for
 * each child's ready line before starting the next, and copies anything the child prints before
 * that line to stdout. Once all are up, it prints its own ready line and keeps draining the
 * children's stdout until a signal or a child's exit sets g_fleetStop. StopAll then ends every
 * child.
 */
#include "sim/SimFleet.h"

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <memory>

namespace prsim {

namespace {

// Set by the signal handler and by the watch loop. Every loop below checks it, so a signal ends
// startup or the run at the next pass.
volatile std::sig_atomic_t g_fleetStop = 0;

extern "C" void OnFleetStop(int)
{
    g_fleetStop = 1;
}

QString Q(const std::string &s)
{
    return QString::fromStdString(s);
}

// All children are asked to end before any is waited for, so they stop side by side. One that has
// not ended within 5 s is killed and given 2 s more.
void StopAll(std::vector<std::unique_ptr<QProcess>> &printers)
{
    for (auto &p : printers) {
        if (p->state() != QProcess::NotRunning)
            p->terminate();
    }
    for (auto &p : printers) {
        if (!p->waitForFinished(5000)) {
            p->kill();
            p->waitForFinished(2000);
        }
    }
}

} // namespace

std::string CountedAddress(const std::string &first, int i)
{
    in_addr a{};
    if (::inet_pton(AF_INET, first.c_str(), &a) != 1)
        return std::string();
    const std::uint64_t host = ntohl(a.s_addr);
    // i is 1-based, so printer 1 gets first itself. The 64-bit sum cannot wrap before the range
    // check.
    const std::uint64_t next = host + static_cast<std::uint64_t>(i - 1);
    if (next > 0xFFFFFFFFu)
        return std::string();
    a.s_addr = htonl(static_cast<std::uint32_t>(next));
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

int RunFleet(const std::string &program, const FleetOptions &o)
{
    // The handler only sets the flag; the 100 ms and 20 ms waits below let the loops see it soon
    // after.
    struct sigaction sa {};
    sa.sa_handler = OnFleetStop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    std::vector<std::unique_ptr<QProcess>> printers;
    for (int i = 1; i <= o.count && !g_fleetStop; ++i) {
        // Printer i keeps its state in DIR/i, for example DIR/3 for the third.
        QStringList args{QStringLiteral("--state"), QDir(Q(o.state)).filePath(QString::number(i))};
        if (!o.tcp) {
            args << QStringLiteral("--tcp") << QStringLiteral("off");
        } else {
            // Port 0: each printer takes a free port of its own.
            const int port = o.tcpPort == 0 ? 0 : o.tcpPort + i - 1;
            // With port 6001 and three printers the ports are 6001, 6002 and 6003. A port past
            // 65535 stops the printers already started and fails with status 2.
            if (port > 65535) {
                std::fprintf(stderr, "printer-sim: printer %d would need TCP port %d\n", i, port);
                StopAll(printers);
                return 2;
            }
            args << QStringLiteral("--tcp")
                 << QStringLiteral("%1:%2").arg(Q(o.tcpAddress)).arg(port);
        }
        if (!o.udpAddress.empty()) {
            const std::string udp = CountedAddress(o.udpAddress, i);
            if (udp.empty()) {
                std::fprintf(stderr, "printer-sim: no UDP address for printer %d\n", i);
                StopAll(printers);
                return 2;
            }
            // Every printer gets the same UDP port; only the address is counted.
            args << QStringLiteral("--udp") << QStringLiteral("%1:%2").arg(Q(udp)).arg(o.udpPort);
        }
        for (const std::string &a : o.passOn)
            args << Q(a);

        auto p = std::make_unique<QProcess>();
        // The children's stderr goes straight to ours, while their stdout is read here.
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(Q(program), args);
        // The reference stays valid after the move because the QProcess itself does not move.
        QProcess &proc = *p;
        printers.push_back(std::move(p));
        bool ready = false;
        // A child that exits before its ready line fails the whole fleet with status 1.
        while (!ready && !g_fleetStop) {
            while (proc.canReadLine()) {
                const QByteArray line = proc.readLine().trimmed();
                if (line == "printer-sim ready") {
                    ready = true;
                    break;
                }
                // Lines a child prints before ready, such as its listening address, are passed on
                // printer by printer in order.
                std::printf("%s\n", line.constData());
            }
            if (!ready && !proc.waitForReadyRead(100) && proc.state() == QProcess::NotRunning) {
                std::fprintf(stderr, "printer-sim: printer %d did not start\n", i);
                StopAll(printers);
                return 1;
            }
        }
        std::fflush(stdout);
    }
    // Not printed when a signal came during startup.
    if (!g_fleetStop) {
        std::printf("printer-sim ready\n");
        std::fflush(stdout);
    }

    // Stays 0 when a signal ends the run, and becomes 1 when a child ended by itself.
    int status = 0;
    while (!g_fleetStop) {
        for (auto &p : printers) {
            // Their stdout is read so that a printer never blocks on it.
            p->waitForReadyRead(20);
            // Output after ready is read and thrown away.
            p->readAll();
            if (p->state() == QProcess::NotRunning) {
                std::fprintf(stderr, "printer-sim: a printer of the fleet ended; stopping\n");
                g_fleetStop = 1;
                status = 1;
                break;
            }
        }
    }
    StopAll(printers);
    return status;
}

} // namespace prsim
