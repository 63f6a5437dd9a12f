/*
 * Provides a fake UDP printer and socket helpers for network tests. UdpFakePrinter binds a socket
 * and a wake pipe, and a thread records each request under the mutex that Requests() reads. The
 * thread then sends every reply its answer callback returns from that same socket to the
 * requester's address at the printer's port. FreeUdpPort picks a port, SendDatagramFrom sends from
 * a chosen address, and ScopedEmptyNetwork moves the calling thread into a new network namespace
 * and back.
 */
#include "tests/netcfg/UdpFakePrinter.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in Address(const QString &text, quint16 port)
{
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    ::inet_pton(AF_INET, text.toLatin1().constData(), &in.sin_addr);
    return in;
}

} // namespace

UdpFakePrinter::UdpFakePrinter(const QString &address, quint16 port, Answer answer)
    : m_port(port), m_answer(std::move(answer))
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in in = Address(address, port);
    // A failed bind or pipe leaves m_fd at -1 and starts no thread.
    if (::bind(m_fd, reinterpret_cast<const sockaddr *>(&in), sizeof in) != 0 ||
        ::pipe2(m_wake, O_CLOEXEC) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_thread = std::thread([this] { Run(); });
}

UdpFakePrinter::~UdpFakePrinter()
{
    if (m_thread.joinable()) {
        // The wake byte ends Run, and the descriptors are closed only after the join.
        const char stop = 1;
        (void)::write(m_wake[1], &stop, 1);
        m_thread.join();
    }
    for (int fd : {m_fd, m_wake[0], m_wake[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

std::vector<QByteArray> UdpFakePrinter::Requests() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

void UdpFakePrinter::Run()
{
    for (;;) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0)
            return;
        char buffer[256];
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t n =
            ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &size);
        if (n < 0)
            continue;
        const QByteArray request(buffer, static_cast<int>(n));
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(request);
        }
        from.sin_port = htons(m_port);
        // m_answer runs outside the lock. Every reply leaves from the bound socket, so it comes
        // from the printer's own address.
        for (const QByteArray &reply : m_answer(request))
            ::sendto(m_fd, reply.constData(), static_cast<size_t>(reply.size()), 0,
                     reinterpret_cast<const sockaddr *>(&from), sizeof from);
    }
}

quint16 FreeUdpPort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Binding port 0 lets the kernel choose a free port, which getsockname reads back. The result
    // is 0 if either call fails.
    sockaddr_in in = Address(QStringLiteral("127.0.0.1"), 0);
    socklen_t size = sizeof in;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&in), sizeof in) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&in), &size) == 0)
        port = ntohs(in.sin_port);
    ::close(fd);
    return port;
}

bool SendDatagramFrom(const QString &address, quint16 port, const QByteArray &bytes)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in from = Address(address, 0);
    const sockaddr_in to = Address(QStringLiteral("127.0.0.1"), port);
    // Binding the source address first makes the datagram come from that address. ok is true only
    // if the whole datagram was sent.
    const bool ok = ::bind(fd, reinterpret_cast<const sockaddr *>(&from), sizeof from) == 0 &&
                    ::sendto(fd, bytes.constData(), static_cast<size_t>(bytes.size()), 0,
                             reinterpret_cast<const sockaddr *>(&to), sizeof to) == bytes.size();
    ::close(fd);
    return ok;
}

ScopedEmptyNetwork::ScopedEmptyNetwork()
    : m_old(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC))
{
    // /proc/thread-self and unshare both act on the calling thread, so only that thread moves to
    // the new, empty network namespace.
    m_ok = m_old >= 0 && ::unshare(CLONE_NEWNET) == 0;
}

ScopedEmptyNetwork::~ScopedEmptyNetwork()
{
    // setns restores the calling thread, so the object must be destroyed on the thread that
    // created it.
    if (m_ok)
        ::setns(m_old, CLONE_NEWNET);
    if (m_old >= 0)
        ::close(m_old);
}
