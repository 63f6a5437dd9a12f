/*
 * Simulates a network segment of fake printers and PCs over UDP, and builds a pair of linked
 * network namespaces for tests that need real broadcasts. FakeNetSegment binds one socket, and a
 * thread polls it together with a wake pipe. Each request it receives is logged and passed to
 * Answers, which holds the mutex shared with Requests and Held. Answers decides the datagrams
 * every far end sends back and updates a printer's held settings on a commit. LinkedNamespaces
 * runs ip to build the namespaces, keeps the first failure in m_why, and runs functions on threads
 * moved into either namespace.
 */
#include "tests/netcfg/FakeNetSegment.h"
#include "tests/support/NetNamespaceProbe.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QProcess>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>

namespace {

sockaddr_in SocketAddress(const QString &text, quint16 port)
{
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    ::inet_pton(AF_INET, text.toLatin1().constData(), &in.sin_addr);
    return in;
}

bool IsPrinter(const FarEnd &end)
{
    return end.kind == FarEnd::Printer || end.kind == FarEnd::LoosePrinter;
}

// A set or commit as a stray PC sends it: the given code and MAC with fixed addresses and port
// 9100, serialized.
QByteArray Request(std::uint8_t code, const QString &mac)
{
    return Eth2_TextToRecord(QStringLiteral("10.9.9.9"), QStringLiteral("255.0.0.0"),
                             QStringLiteral("10.0.0.1"), mac, 9100, false, code)
        .ToBytes();
}

} // namespace

Eth2NetRecord FarEndRecord(const FarEnd &end)
{
    Eth2NetRecord record =
        Eth2_TextToRecord(end.ip, QStringLiteral("255.255.255.0"), QStringLiteral("192.168.1.1"),
                          end.mac, 6001, false, 0x01);
    // Eth2_TextToRecord is given no model, so the model is set here.
    record.model = kEth2ModelPaldo;
    return record;
}

FakeNetSegment::FakeNetSegment(quint16 port, const std::vector<FarEnd> &ends, const QString &listen)
    : m_port(port)
{
    // Each far end starts out holding its FarEndRecord, with no pending set.
    std::transform(ends.begin(), ends.end(), std::back_inserter(m_states), [](const FarEnd &end) {
        return State{end, FarEndRecord(end), std::nullopt};
    });
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in in = SocketAddress(listen, port);
    // If the bind or the pipe fails, the socket is closed and m_fd is set to -1. Ok() is then
    // false, no thread starts, and the destructor has nothing to join.
    if (::bind(m_fd, reinterpret_cast<const sockaddr *>(&in), sizeof in) != 0 ||
        ::pipe2(m_wake, O_CLOEXEC) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    // The thread starts last, once m_states and both pipe ends exist.
    m_thread = std::thread([this] { Run(); });
}

FakeNetSegment::~FakeNetSegment()
{
    if (m_thread.joinable()) {
        // One byte on the wake pipe makes Run's poll return and ends its loop. The descriptors are
        // closed only after the join, so Run never polls a closed one.
        const char stop = 1;
        (void)::write(m_wake[1], &stop, 1);
        m_thread.join();
    }
    for (int fd : {m_fd, m_wake[0], m_wake[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

std::vector<QByteArray> FakeNetSegment::Requests() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

Eth2NetRecord FakeNetSegment::Held(int i) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_states.at(static_cast<size_t>(i)).held;
}

void FakeNetSegment::Run()
{
    for (;;) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // poll waits with no timeout. A poll failure or any event on the wake pipe ends the
        // thread.
        if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0)
            return;
        // A datagram longer than 256 bytes is cut to 256 here, so it then fails the size check in
        // Answers.
        char buffer[256];
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t n =
            ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &size);
        if (n < 0)
            continue;
        const QByteArray request(buffer, static_cast<int>(n));
        // Replies go to the requester's address at the segment's port, not to the port the request
        // came from.
        from.sin_port = htons(m_port);
        for (const auto &[sender, datagram] : Answers(request)) {
            // Each answer leaves from a fresh socket bound to its sender's address with port 0, so
            // the PC sees it come from that far end. If the bind fails, that datagram is dropped.
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            const sockaddr_in at = SocketAddress(sender, 0);
            if (::bind(fd, reinterpret_cast<const sockaddr *>(&at), sizeof at) == 0)
                ::sendto(fd, datagram.constData(), static_cast<size_t>(datagram.size()), 0,
                         reinterpret_cast<const sockaddr *>(&from), sizeof from);
            ::close(fd);
        }
    }
}

std::vector<std::pair<QString, QByteArray>> FakeNetSegment::Answers(const QByteArray &request)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Every request is logged, even one that gets no answer.
    m_requests.push_back(request);
    std::vector<std::pair<QString, QByteArray>> out;
    const std::optional<Eth2NetRecord> asked = Eth2NetRecord::FromBytes(request);
    // Only a datagram of exactly one record's size that also parses is answered.
    if (request.size() != Eth2NetRecord::kSize || !asked)
        return out;
    // A far end's reply is its held record with code 0x01.
    auto answer = [](const State &s) {
        Eth2NetRecord record = s.held;
        record.code = 0x01;
        return record.ToBytes();
    };
    for (State &s : m_states) {
        // mine is true when the request names this far end's MAC.
        const bool mine = std::memcmp(asked->mac, s.held.mac, sizeof asked->mac) == 0;
        switch (s.end.kind) {
        case FarEnd::Printer:
        case FarEnd::LoosePrinter:
            if (asked->code == kEth2Search) {
                out.emplace_back(s.end.address, answer(s));
            } else if (asked->code == kEth2Set && (mine || s.end.kind == FarEnd::LoosePrinter)) {
                if (mine)
                    s.pending = *asked;
                out.emplace_back(s.end.address, answer(s));
            } else if (asked->code == kEth2Commit && mine && s.pending) {
                std::memcpy(s.held.ip, s.pending->ip, sizeof s.held.ip);
                std::memcpy(s.held.subnet, s.pending->subnet, sizeof s.held.subnet);
                std::memcpy(s.held.gateway, s.pending->gateway, sizeof s.held.gateway);
                std::memcpy(s.held.port, s.pending->port, sizeof s.held.port);
                s.held.dhcp = s.pending->dhcp;
                s.pending.reset();
            }
            break;
        // For any valid request, even a commit, a ChattyPc adds a search request and then one
        // answer from each printer. With one Printer and one ChattyPc, a search yields three
        // datagrams.
        case FarEnd::ChattyPc:
            out.emplace_back(s.end.address, Eth2_SearchRequest().ToBytes());
            for (const State &printer : m_states) {
                if (IsPrinter(printer.end))
                    out.emplace_back(printer.end.address, answer(printer));
            }
            break;
        // The set and commit go only to the requesting PC and never reach the printers' branch, so
        // no held record changes.
        case FarEnd::StrayRequester:
            out.emplace_back(s.end.address, Request(kEth2Set, s.end.mac));
            out.emplace_back(s.end.address, Request(kEth2Commit, s.end.mac));
            break;
        }
    }
    return out;
}

LinkedNamespaces::LinkedNamespaces(const QString &pcAddress, const QStringList &farAddresses)
{
    // Names carry the process id, so test processes running in parallel do not share namespaces.
    const QString id = QString::number(::getpid());
    m_pc = QStringLiteral("prt-netpc-%1").arg(id);
    m_far = QStringLiteral("prt-netfar-%1").arg(id);
    // Namespaces that can be added but not entered are of no use either.
    m_why = NetNamespacesUnusable();
    if (!m_why.isEmpty())
        return;
    // A namespace goes into m_made only once it has been added, so the destructor deletes just
    // those.
    for (const QString &ns : {m_pc, m_far}) {
        if (!Ip({"netns", "add", ns}))
            return;
        m_made << ns;
    }
    // Each Ip call runs only if every call before it succeeded. The veth is made in the PC's
    // namespace, and its peer far0 is placed in the far ends' namespace. The first failure is kept
    // in m_why, which is what Ok() reports, so ok is not needed afterwards.
    bool ok = Ip({"-n", m_pc, "link", "set", "lo", "up"}) &&
              Ip({"-n", m_far, "link", "set", "lo", "up"}) &&
              Ip({"-n", m_pc, "link", "add", "pc0", "type", "veth", "peer", "name", "far0", "netns",
                  m_far}) &&
              Ip({"-n", m_pc, "addr", "add", pcAddress + QStringLiteral("/24"), "dev", "pc0"});
    for (const QString &address : farAddresses)
        ok = ok && Ip({"-n", m_far, "addr", "add", address + QStringLiteral("/24"), "dev", "far0"});
    ok = ok && Ip({"-n", m_pc, "link", "set", "pc0", "up"}) &&
         Ip({"-n", m_far, "link", "set", "far0", "up"});
    (void)ok;
}

LinkedNamespaces::~LinkedNamespaces()
{
    // Errors are ignored, and each delete waits up to 10 seconds.
    for (const QString &ns : m_made) {
        QProcess ip;
        ip.start(QStringLiteral("ip"), {"netns", "del", ns});
        ip.waitForFinished(10000);
    }
}

bool LinkedNamespaces::Ip(const QStringList &args)
{
    // Once a step has failed, every later call fails at once and the first reason is kept.
    if (!m_why.isEmpty())
        return false;
    QProcess ip;
    // Merging stderr into stdout lets the failure message carry ip's own error text.
    ip.setProcessChannelMode(QProcess::MergedChannels);
    ip.start(QStringLiteral("ip"), args);
    const bool ran = ip.waitForFinished(10000) && ip.exitStatus() == QProcess::NormalExit;
    if (ran && ip.exitCode() == 0)
        return true;
    // The reason reads "ip netns add prt-netpc-1234:" followed by ip's output. If ip did not run,
    // or did not finish within 10 seconds, QProcess's error follows instead.
    m_why = QStringLiteral("ip %1: %2")
                .arg(args.join(QLatin1Char(' ')),
                     ran ? QString::fromLocal8Bit(ip.readAll()).trimmed() : ip.errorString());
    return false;
}

bool LinkedNamespaces::In(const QString &ns, const std::function<void()> &fn, bool pump) const
{
    std::atomic<bool> done{false};
    bool entered = false;
    // setns moves only the calling thread, so fn runs inside the namespace while the test's own
    // thread stays where it was.
    std::thread worker([&] {
        const int fd = ::open(QFile::encodeName(QStringLiteral("/var/run/netns/") + ns).constData(),
                              O_RDONLY | O_CLOEXEC);
        entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0)
            ::close(fd);
        if (entered)
            fn();
        done = true;
    });
    // With pump set, the event loop runs until fn is done or 120 seconds pass. join waits for fn
    // in either case.
    if (pump)
        PumpUntil([&] { return done.load(); }, 120000);
    worker.join();
    // Returns false when the namespace file cannot be opened or entered, and fn is then not run.
    return entered;
}
