#include "tests/logo/jobs/FakePrinter.h"

#include "ethlink/ethlink.h"
#include "ports/Delivery.h"
#include "sim/SimTypes.h"
#include "sim/StreamDecoder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Long enough for a thread on a loaded machine to answer; only a printer that
// fails to answer makes a job wait this long.
constexpr int kAnswerRealMs = 3000;
// How long a test waits for the printer's thread to read what was sent.
constexpr int kCatchUpMs = 5000;
// The widest paper of the printer's model.
constexpr int kPaperDots = 576;

// Counts the printer checks GS I 1; every other command is taken and
// forgotten.
class CheckCounter final : public prsim::DecoderSink {
public:
    int checks = 0;

    void Identify(std::uint8_t n) override
    {
        if (n == 1)
            ++checks;
    }
    void Reset() override {}
    void RealTimeStatus(std::uint8_t) override {}
    void DefineNv(std::vector<prsim::NvImage>) override {}
    void PrintNv(int, int, int) override {}
    void SetLogoValues(const prsim::LogoValues &) override {}
    void Text(std::uint8_t) override {}
    void Tab() override {}
    void LineFeed() override {}
    void FeedLines(int) override {}
    void FeedDots(int) override {}
    void SetAlign(prsim::Align) override {}
    void Cut(prsim::CutKind, const std::string &) override {}
    void Note(const std::string &) override {}
};

// A socket whose peer has gone fails the write instead of raising SIGPIPE.
bool WriteAll(int fd, const QByteArray &bytes, bool socket = false)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const char *from = bytes.constData() + done;
        const auto left = static_cast<size_t>(bytes.size() - done);
        const ssize_t n = socket ? ::send(fd, from, left, MSG_NOSIGNAL) : ::write(fd, from, left);
        if (n > 0)
            done += n;
        else if (!(n < 0 && errno == EINTR))
            return false;
    }
    return true;
}

void Wake(int fd)
{
    const std::uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

int InputWaiting(int fd)
{
    int waiting = 0;
    return ::ioctl(fd, FIONREAD, &waiting) == 0 ? waiting : -1;
}

} // namespace

// What a printer makes of the bytes it receives, shared by its thread and the
// test: it keeps them all and finds the checks in them as the virtual printer
// does, so a 1D 49 01 inside an image is no check.
class PrinterCore {
public:
    explicit PrinterCore(CheckReply reply) : m_reply(reply), m_decoder(m_sink, kPaperDots) {}

    // The next bytes from the PC; returns the printer's answers to them.
    QByteArray Take(const char *data, qsizetype size)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.append(data, size);
        const int before = m_sink.checks;
        m_decoder.Feed(reinterpret_cast<const std::uint8_t *>(data),
                       static_cast<std::size_t>(size));
        if (m_reply != CheckReply::Answer)
            return {};
        return QByteArray(m_sink.checks - before,
                          static_cast<char>(prsim::Models().front().modelId));
    }
    void Connected()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bConnected = true;
    }
    // A job's connection is over: a command it left unfinished is dropped.
    void Disconnected()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_decoder.Finish();
        m_bConnected = false;
        ++m_nEnded;
    }
    bool ConnectionEnded() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nEnded > 0 && !m_bConnected;
    }
    bool EndsWith(const QByteArray &tail) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received.endsWith(tail);
    }
    // Everything received, less its last n bytes, which are forgotten.
    QByteArray ChopAndGet(qsizetype n)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.chop(n);
        return m_received;
    }
    QByteArray Bytes() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.clear();
    }

private:
    mutable std::mutex m_mutex;
    const CheckReply m_reply;
    CheckCounter m_sink;
    prsim::StreamDecoder m_decoder;
    QByteArray m_received;
    bool m_bConnected = false;
    int m_nEnded = 0;
};

AnswerTimeClock::AnswerTimeClock() : m_inner(TheClock())
{
    SetClock(this);
}

AnswerTimeClock::~AnswerTimeClock()
{
    SetClock(&m_inner);
}

int AnswerTimeClock::Period(int ms)
{
    const int inner = m_inner.Period(ms);
    return ms == kDeliveryAnswerMs ? kAnswerRealMs : inner;
}

UsbTestPrinter::UsbTestPrinter(FakeDeviceTree &tree, CheckReply reply)
    : m_core(std::make_unique<PrinterCore>(reply))
{
    if (reply == CheckReply::Answer)
        m_clock = std::make_unique<AnswerTimeClock>();
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[256] = {};
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 ||
        ::ptsname_r(m_master, name, sizeof name) != 0) {
        ADD_FAILURE() << "no pseudo-terminal for the USB printer";
        return;
    }
    // Bytes pass unchanged both ways, whoever opens the PC's end.
    termios settings{};
    ::tcgetattr(m_master, &settings);
    cfmakeraw(&settings);
    ::tcsetattr(m_master, TCSANOW, &settings);
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    m_wake = ::eventfd(0, EFD_CLOEXEC);

    const QString usbPort = QStringLiteral("1-1");
    tree.BindDriver(tree.AddUsbDevice(usbPort, "4f9c", "3a0e"), QStringLiteral("usblp"));
    tree.AddUsbPrinterEntry(QStringLiteral("lp0"), usbPort, QString::fromLocal8Bit(name));
    m_thread = std::thread([this] { Serve(); });
}

UsbTestPrinter::~UsbTestPrinter()
{
    if (m_thread.joinable()) {
        Wake(m_wake);
        m_thread.join();
    }
    for (const int fd : {m_wake, m_slave, m_master}) {
        if (fd >= 0)
            ::close(fd);
    }
}

void UsbTestPrinter::Serve()
{
    char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{m_master, POLLIN, 0}, {m_wake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // The line cannot hang up while the PC's end is held.
        if (n <= 0)
            return;
        const QByteArray answer = m_core->Take(buffer, n);
        if (!answer.isEmpty())
            WriteAll(m_master, answer);
    }
}

QByteArray UsbTestPrinter::Received()
{
    // A line shows nothing of what is still on its way, so text written
    // after the job's last byte marks where its bytes end: once it is read,
    // all of them are.
    static const QByteArray kMark("<what the test sent>");
    if (!WriteAll(m_slave, kMark) ||
        !PumpUntil([&] { return m_core->EndsWith(kMark); }, kCatchUpMs)) {
        ADD_FAILURE() << "the USB printer did not read all it was sent";
        return m_core->Bytes();
    }
    return m_core->ChopAndGet(kMark.size());
}

void UsbTestPrinter::Clear()
{
    (void)Received();
    m_core->Clear();
}

bool UsbTestPrinter::SendUnasked(const QByteArray &bytes)
{
    const int before = InputWaiting(m_slave);
    return before >= 0 && WriteAll(m_master, bytes) &&
           PumpUntil([&] { return InputWaiting(m_slave) >= before + bytes.size(); }, kCatchUpMs);
}

NetworkTestPrinter::NetworkTestPrinter(CheckReply reply)
    : m_core(std::make_unique<PrinterCore>(reply))
{
    if (reply == CheckReply::Answer)
        m_clock = std::make_unique<AnswerTimeClock>();
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(m_listen, 4) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &length) != 0) {
        ADD_FAILURE() << "no loopback port for the network printer";
        return;
    }
    EthSetTarget(nullptr, "Ethernet", "127.0.0.1", ntohs(addr.sin_port));
    m_wake = ::eventfd(0, EFD_CLOEXEC);
    m_thread = std::thread([this] { Serve(); });
}

NetworkTestPrinter::~NetworkTestPrinter()
{
    if (m_thread.joinable()) {
        Wake(m_wake);
        m_thread.join();
    }
    for (const int fd : {m_wake, m_listen}) {
        if (fd >= 0)
            ::close(fd);
    }
}

void NetworkTestPrinter::Serve()
{
    int client = -1;
    char buffer[65536];
    for (;;) {
        pollfd fds[2] = {{client >= 0 ? client : m_listen, POLLIN, 0}, {m_wake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents != 0)
            break;
        if (client < 0) {
            client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
                m_core->Connected();
            continue;
        }
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0) {
            const QByteArray answer = m_core->Take(buffer, n);
            if (!answer.isEmpty())
                WriteAll(client, answer, true);
            continue;
        }
        // The job has closed its end, and waits for the printer to close
        // its own.
        ::close(client);
        client = -1;
        m_core->Disconnected();
    }
    if (client >= 0)
        ::close(client);
}

QByteArray NetworkTestPrinter::Received()
{
    if (!PumpUntil([&] { return m_core->ConnectionEnded(); }, kCatchUpMs))
        ADD_FAILURE() << "no connection to the network printer ended";
    return m_core->Bytes();
}
