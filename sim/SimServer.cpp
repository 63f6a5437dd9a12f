/*
 * Runs the simulator's single-threaded poll loop over a stop pipe, an optional TCP listener
 * serving one client at a time, an optional pseudo-terminal linked at a path, and the SimUdp
 * sockets when m_udp is set. The TCP client and the pty share the printer through m_owner. An
 * accepted connection takes the printer when no one holds it, and the pty takes it on its first
 * bytes. A connection accepted during a pty job waits until the job ends by idle timeout. Pty
 * bytes pass through m_loader, which feeds the printer and has deadlines of its own, while TCP
 * bytes go straight to the printer.
 */
#include "sim/SimServer.h"

#include "sim/SimNetwork.h"
#include "sim/UsbTree.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace prsim {

namespace {

// A self-pipe: the handler writes to the write end and Run polls the read end, so a signal wakes
// poll.
int g_stopPipe[2] = {-1, -1};

void OnStopSignal(int)
{
    const char b = 1;
    // The result is ignored because the pipe is non-blocking: when it is full, a byte is already
    // waiting to wake poll.
    const ssize_t r = write(g_stopPipe[1], &b, 1);
    (void)r;
}

long long NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string Errno(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

void Ready(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

} // namespace

bool InstallStopSignals(std::string *error)
{
    // Must run before Run, which polls g_stopPipe[0] in slot 0.
    if (pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = Errno("pipe");
        return false;
    }
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // With SIGPIPE ignored, a write to a closed socket or pty returns an error instead of ending
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

SimServer::SimServer(VirtualPrinter &printer, SimLog &log, const ServerOptions &options)
    : m_printer(printer), m_log(log), m_options(options),
      m_loader(printer.Flash(), log, options.eraseMs, options.nakEvery)
{}

SimServer::~SimServer()
{
    Close();
}

bool SimServer::Open(std::string *error)
{
    // TCP opens first, then the pty. On the first failure the function returns, and descriptors
    // already open are closed later by Close from the destructor.
    if (m_options.tcp && !OpenTcp(error))
        return false;
    if (!m_options.ptyLink.empty() && !OpenPty(error))
        return false;
    if (m_listen >= 0) {
        sockaddr_in bound{};
        socklen_t len = sizeof bound;
        // getsockname reports the port actually bound, so with port 0 the printed line shows the
        // free port the kernel chose.
        getsockname(m_listen, reinterpret_cast<sockaddr *>(&bound), &len);
        char addr[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &bound.sin_addr, addr, sizeof addr);
        const std::string where = std::string(addr) + ":" + std::to_string(ntohs(bound.sin_port));
        m_log.Write("tcp: listening on " + where);
        Ready("printer-sim listening on " + where);
    }
    if (m_linked) {
        m_log.Write("pty: " + m_slavePath + " linked at " + m_options.ptyLink);
        Ready("pty at " + m_options.ptyLink);
    }
    // Printed last, so a reader that waits for this line has already seen the listening and pty
    // lines.
    Ready("printer-sim ready");
    return true;
}

bool SimServer::OpenTcp(std::string *error)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo *found = nullptr;
    // Accepts a host name or a dotted address; only the first IPv4 result is used.
    if (getaddrinfo(m_options.tcpAddress.c_str(), nullptr, &hints, &found) != 0 || !found) {
        *error = "cannot resolve " + m_options.tcpAddress;
        return false;
    }
    sockaddr_in addr{};
    std::memcpy(&addr, found->ai_addr, sizeof addr);
    freeaddrinfo(found);
    // The port is set after the lookup because no service name was passed to getaddrinfo.
    addr.sin_port = htons(static_cast<std::uint16_t>(m_options.tcpPort));

    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0) {
        *error = Errno("socket");
        return false;
    }
    const int one = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Run does not poll the listener while a client is connected, so further connections wait in
    // this backlog of 8.
    if (bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(m_listen, 8) != 0) {
        *error = Errno("cannot listen on " + m_options.tcpAddress + ":" +
                       std::to_string(m_options.tcpPort));
        return false;
    }
    return true;
}

bool SimServer::OpenPty(std::string *error)
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        *error = Errno("pseudo-terminal");
        return false;
    }
    char name[128] = {};
    if (ptsname_r(m_master, name, sizeof name) != 0) {
        *error = Errno("ptsname");
        return false;
    }
    m_slavePath = name;
    // Loader answers go to the pty raw; the printer's own answers use the writer that ReadPty sets
    // when a job begins.
    m_loader.SetReplyWriter([this](const std::uint8_t *data, std::size_t size) {
        if (write(m_master, data, size) < 0)
            m_log.Write(Errno("pty: loader answer not sent"));
    });
    // Holding our own slave descriptor keeps the master usable while no host program has the
    // device open, and it is what the raw mode below is set on.
    m_slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0) {
        *error = Errno("open " + m_slavePath);
        return false;
    }
    // Bytes pass unchanged: no echo, no CR/LF translation, no signals.
    termios tio{};
    tcgetattr(m_slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(m_slave, TCSANOW, &tio);
    // Non-blocking, so ReadPty's read and the answer writes never stall the loop.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);

    const std::string &link = m_options.ptyLink;
    struct stat st {};
    // A symlink already at the path, such as one left from an earlier run, is replaced. Any other
    // file there is refused.
    if (lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            *error = link + " exists and is not a symbolic link; not replaced";
            return false;
        }
        unlink(link.c_str());
    }
    if (symlink(m_slavePath.c_str(), link.c_str()) != 0) {
        *error = Errno("symlink " + link);
        return false;
    }
    m_linked = true;
    return true;
}

int SimServer::Run()
{
    char buf[16];
    for (;;) {
        pollfd fds[8];
        nfds_t n = 0;
        // The stop pipe is always slot 0, which the check after poll relies on.
        fds[n++] = {g_stopPipe[0], POLLIN, 0};
        int listenAt = -1, clientAt = -1, ptyAt = -1;
        if (m_listen >= 0 && m_client < 0) {
            listenAt = static_cast<int>(n);
            fds[n++] = {m_listen, POLLIN, 0};
        }
        // During a pty job the client is not polled, so its bytes wait in the socket until the job
        // ends.
        if (m_client >= 0 && m_owner != Owner::Pty) {
            clientAt = static_cast<int>(n);
            fds[n++] = {m_client, POLLIN, 0};
        }
        // While TCP holds the printer, the host's bytes wait in the terminal.
        if (m_master >= 0 && m_owner != Owner::Tcp) {
            ptyAt = static_cast<int>(n);
            fds[n++] = {m_master, POLLIN, 0};
        }
        const int udpAt = static_cast<int>(n);
        if (m_udp) {
            for (int fd : m_udp->Fds())
                fds[n++] = {fd, POLLIN, 0};
        }
        const int udpEnd = static_cast<int>(n);
        // The timeout is the pty idle deadline during a pty job and unbounded otherwise, then
        // shortened to the loader's deadline: 300 ms idle left and loader due in 40 gives 40.
        int timeout = m_owner == Owner::Pty ? PtyTimeoutMs() : -1;
        const int loaderDue = m_loader.MsUntilDue(NowMs());
        if (loaderDue >= 0 && (timeout < 0 || loaderDue < timeout))
            timeout = loaderDue;
        const int ready = poll(fds, n, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            m_log.Write(Errno("poll"));
            Close();
            return 1;
        }
        // The stop is handled before any other event of the same pass, after the pipe is drained.
        if (fds[0].revents) {
            while (read(g_stopPipe[0], buf, sizeof buf) > 0) {
            }
            m_log.Write("stop signal");
            break;
        }
        for (int i = udpAt; i < udpEnd; ++i) {
            if (fds[i].revents & POLLIN)
                m_udp->OnReadable(fds[i].fd);
        }
        if (ptyAt >= 0 && (fds[ptyAt].revents & POLLIN))
            ReadPty();
        // Tick runs on every pass, whether poll woke for data or by timeout.
        m_loader.Tick(NowMs(), [this](const std::uint8_t *data, std::size_t size) {
            m_printer.Feed(data, size);
        });
        // Checked after ReadPty, so a byte that just arrived has already moved the deadline.
        if (m_owner == Owner::Pty && PtyTimeoutMs() == 0)
            EndPtyJob("idle");
        // Any event counts, including hang-up and error, so that ReadClient sees recv return 0 or
        // fail and closes the connection.
        if (clientAt >= 0 && fds[clientAt].revents)
            ReadClient();
        // A connection accepted here is first polled on the next pass.
        if (listenAt >= 0 && (fds[listenAt].revents & POLLIN))
            Accept();
    }
    Close();
    m_log.Write("printer-sim stopped");
    return 0;
}

int SimServer::PtyTimeoutMs() const
{
    // Inside a command the host may pause on purpose (the 500 ms after a
    // define header), so the job is given longer before it counts as over.
    const long long limit = m_printer.InCommand() ? 4LL * m_options.idleMs : m_options.idleMs;
    // With idleMs 500, the last byte at 10000 and now 10300, 200 ms are left outside a command and
    // 1700 inside one.
    const long long left = m_lastPtyByteMs + limit - NowMs();
    return left > 0 ? static_cast<int>(left) : 0;
}

void SimServer::Accept()
{
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int fd = accept4(m_listen, reinterpret_cast<sockaddr *>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    m_client = fd;
    m_tcpBytes = 0;
    char addr[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, addr, sizeof addr);
    m_log.Write("tcp: connection from " + std::string(addr) + ":" +
                std::to_string(ntohs(peer.sin_port)) +
                (m_owner == Owner::Pty ? " (waits for the pty job)" : ""));
    // During a pty job the connection is kept but gets no printer; EndPtyJob hands the printer
    // over when the job ends.
    if (m_owner == Owner::None)
        GiveToTcp();
}

void SimServer::GiveToTcp()
{
    m_owner = Owner::Tcp;
    m_printer.SetReplyWriter([this](const std::uint8_t *data, std::size_t size) {
        if (m_client >= 0 && send(m_client, data, size, MSG_NOSIGNAL) < 0)
            m_log.Write(Errno("tcp: answer not sent"));
    });
}

void SimServer::ReadClient()
{
    std::uint8_t buf[65536];
    const ssize_t got = recv(m_client, buf, sizeof buf, 0);
    if (got > 0) {
        m_tcpBytes += got;
        m_printer.Feed(buf, static_cast<std::size_t>(got));
        return;
    }
    // EINTR and EAGAIN keep the connection; a zero read or any other error closes it.
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    CloseClient(got == 0 ? "closed by the host" : "broken");
}

void SimServer::CloseClient(const char *why)
{
    m_log.Write("tcp: connection " + std::string(why) + " after " + std::to_string(m_tcpBytes) +
                " bytes");
    // The job ends and the reply writer is dropped before the socket closes, so no answer is
    // written to a closed descriptor.
    m_printer.EndJob();
    m_printer.SetReplyWriter(nullptr);
    close(m_client);
    m_client = -1;
    m_owner = Owner::None;
}

void SimServer::ReadPty()
{
    std::uint8_t buf[65536];
    const ssize_t got = read(m_master, buf, sizeof buf);
    if (got <= 0)
        return;
    // The first bytes while the pty does not hold the printer start a new job. Its reply writer
    // escapes answers when usbEscapes is set.
    if (m_owner != Owner::Pty) {
        m_owner = Owner::Pty;
        m_ptyBytes = 0;
        m_log.Write("pty: job begins");
        m_printer.SetReplyWriter([this](const std::uint8_t *data, std::size_t size) {
            const std::string bytes =
                m_options.usbEscapes ? UsbEscaped(data, size) : std::string(data, data + size);
            if (write(m_master, bytes.data(), bytes.size()) < 0)
                m_log.Write(Errno("pty: answer not sent"));
        });
    }
    m_ptyBytes += got;
    // The same timestamp drives the idle deadline and the loader's timing.
    m_lastPtyByteMs = NowMs();
    m_loader.Feed(
        buf, static_cast<std::size_t>(got), m_lastPtyByteMs,
        [this](const std::uint8_t *data, std::size_t size) { m_printer.Feed(data, size); });
}

void SimServer::EndPtyJob(const char *why)
{
    m_log.Write("pty: job ends (" + std::string(why) + ") after " + std::to_string(m_ptyBytes) +
                " bytes");
    // Bytes the loader still holds are pushed to the printer before the job ends.
    m_loader.Flush(
        [this](const std::uint8_t *data, std::size_t size) { m_printer.Feed(data, size); });
    m_printer.EndJob();
    m_printer.SetReplyWriter(nullptr);
    m_owner = Owner::None;
    if (m_client >= 0)
        GiveToTcp(); // a connection that waited for the pty job gets the printer now
}

bool SimServer::MoveTcp(const std::string &address, int port)
{
    // The old listener closes first, so the new one can bind the same port again. An open client
    // connection is left as it is.
    if (m_listen >= 0) {
        close(m_listen);
        m_listen = -1;
    }
    m_options.tcpAddress = address;
    m_options.tcpPort = port;
    std::string why;
    if (!OpenTcp(&why)) {
        // A socket left open by a failed bind or listen is closed, so m_listen stays -1 and Run
        // stops polling a listener.
        if (m_listen >= 0) {
            close(m_listen);
            m_listen = -1;
        }
        m_log.Write("tcp: not listening after the network change: " + why);
        return false;
    }
    m_log.Write("tcp: listening on " + address + ":" + std::to_string(port) +
                " after the network change");
    return true;
}

void SimServer::Close()
{
    m_loader.Abort("stop");
    if (m_client >= 0)
        CloseClient("closed at stop");
    if (m_owner == Owner::Pty)
        EndPtyJob("stop");
    if (m_linked) {
        // Only our own link goes; another simulator may have taken the name.
        char target[256] = {};
        // readlink does not add a NUL, so the returned length bounds the comparison.
        const ssize_t len = readlink(m_options.ptyLink.c_str(), target, sizeof target - 1);
        if (len > 0 && m_slavePath == std::string(target, static_cast<std::size_t>(len)))
            unlink(m_options.ptyLink.c_str());
        m_linked = false;
    }
    // Each descriptor is reset to -1, so a second Close, from Run and then the destructor, closes
    // nothing twice.
    for (int *fd : {&m_listen, &m_master, &m_slave})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
}

} // namespace prsim
