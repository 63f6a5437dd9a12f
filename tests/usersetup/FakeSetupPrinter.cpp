/*
 * Fakes a printer for the user-setup tests, talking over one descriptor from a thread of its own:
 * it reads bytes, answers a check command with a fixed reply, answers each value request with a
 * record built from its table of reply texts, and applies staged settings when told to. Options
 * shape the replies: holding them until released, a delay, status blocks, cut records, USB-style
 * escaping, and answering a number only from its nth request. FakeSetupServer listens on loopback
 * and serves one accepted connection at a time with a FakeSetupPrinter seeded from the server's
 * values, carrying the printer's updated values to the next connection. m_mutex guards the records
 * and tables shared with the test's thread; m_sendMutex keeps writes from the two threads from
 * interleaving.
 */
#include "tests/usersetup/FakeSetupPrinter.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The reply text of a stored value, as a printer gives it back.
QByteArray ReplyText(int number, std::uint32_t v)
{
    // For v 0x0102, nL is 2 and nH is 1.
    const std::uint32_t nL = v & 0xFF;
    const std::uint32_t nH = (v >> 8) & 0xFF;
    const auto dec = [](std::uint32_t n) { return QByteArray::number(n); };
    switch (number) {
    case 1:
    // A stored 1 is given back as "2".
    case 2: return dec(nL + 1);
    case 116:
    // Little-endian 16 bits: nL 1 and nH 1 give "257".
    case 249: return dec(nL + 256 * nH);
    // nH 12 gives "112"; nH 0 gives "0".
    case 242: return nH != 0 ? "1" + dec(nH) : QByteArray("0");
    // The low byte decides whether there is a value, but the digits are the high byte's.
    case 243: return nL != 0 ? "1" + dec(nH) : QByteArray("0");
    case 244: return nH != 0 ? QByteArray("1") : QByteArray("0");
    // nL 2 and nH 3 give "24".
    case 245: return dec(nL) + dec(nH + 1);
    case 250: return dec(nH) + dec(nL); // the high byte's digit, then the low byte
    // Two raw bytes, not digits.
    case 252: return QByteArray(1, static_cast<char>(nL)) + static_cast<char>(nH);
    // The whole 32-bit value in decimal, e.g. 6699.
    case 255: return dec(v);
    default: return dec(nL);
    }
}

} // namespace

// Replies start held when options.holdReplies is set, until ReleaseHeld.
FakeSetupPrinter::FakeSetupPrinter(int fd, std::map<int, QByteArray> values, Options options)
    : m_fd(fd), m_values(std::move(values)), m_options(std::move(options)),
      m_bHolding(m_options.holdReplies), m_thread([this] { Run(); })
{
    // Before the constructor returns, so that a job started afterwards
    // finds these bytes already waiting.
    Send(m_options.unasked);
}

FakeSetupPrinter::~FakeSetupPrinter()
{
    // The reading thread sees the flag after its current poll of at most 5 ms, or after the reply
    // it is building; the descriptor is not closed here.
    m_bStop = true;
    m_thread.join();
}

QByteArray FakeSetupPrinter::Received() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

QByteArray FakeSetupPrinter::Holds(int number) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_values.find(number);
    return it == m_values.end() ? QByteArray() : it->second;
}

std::map<int, QByteArray> FakeSetupPrinter::Values() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_values;
}

void FakeSetupPrinter::SetValues(std::map<int, QByteArray> values)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_values = std::move(values);
}

int FakeSetupPrinter::ReleaseHeld()
{
    QByteArray held;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_bHolding = false;
        // The swap empties m_held under the lock, and the bytes are sent outside it so the lock is
        // not held during the write.
        held.swap(m_held);
    }
    Send(held);
    // The number of bytes released, 0 when nothing was held.
    return static_cast<int>(held.size());
}

int FakeSetupPrinter::Requests(int number) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_requests.find(number);
    return it == m_requests.end() ? 0 : it->second;
}

void FakeSetupPrinter::Run()
{
    QByteArray pending;
    while (!m_bStop) {
        pollfd pfd{m_fd, POLLIN, 0};
        // The 5 ms poll keeps m_bStop seen promptly; on hangup or error it sleeps 2 ms instead of
        // spinning.
        if (::poll(&pfd, 1, 5) <= 0 || (pfd.revents & POLLIN) == 0) {
            if (pfd.revents & (POLLHUP | POLLERR))
                ::usleep(2000);
            continue;
        }
        char buffer[512];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        // End of file or a read error does not end the loop; only m_bStop does.
        if (n <= 0) {
            ::usleep(2000);
            continue;
        }
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_received.append(buffer, static_cast<int>(n));
        }
        // pending keeps unparsed bytes across reads, so a command split over two reads is still
        // handled.
        pending.append(buffer, static_cast<int>(n));
        Handle(pending);
    }
}

void FakeSetupPrinter::Send(const QByteArray &bytes)
{
    const std::lock_guard<std::mutex> lock(m_sendMutex);
    // Retries until every byte is written; EINTR and EAGAIN are retried, any other error drops the
    // rest silently.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t w =
            ::write(m_fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (w < 0 && errno != EINTR && errno != EAGAIN)
            break;
        done += w > 0 ? w : 0;
    }
}

void FakeSetupPrinter::Handle(QByteArray &pending)
{
    static const QByteArray check("\x1d\x49\x01", 3);
    static const QByteArray setup("\x1d\x28\x45", 3);
    // A check command is 1D 49 01; a setup command is 1D 28 45, a little-endian payload length in
    // bytes 3 and 4, then the payload from byte 5.
    while (!pending.isEmpty()) {
        if (pending.startsWith(check)) {
            Send(m_options.checkAnswer);
            pending.remove(0, check.size());
            continue;
        }
        if (!pending.startsWith(setup)) {
            // The start of a command still coming in is kept for the next read.
            if (check.startsWith(pending) || setup.startsWith(pending))
                return;
            // Any other byte is dropped, one at a time.
            pending.remove(0, 1);
            continue;
        }
        // Seven bytes: the header, the length and the first two payload bytes, which are read
        // next.
        if (pending.size() < 7)
            return;
        const int length = static_cast<unsigned char>(pending.at(3)) +
                           256 * static_cast<unsigned char>(pending.at(4));
        // Length bytes 03 00 need 5 + 3 = 8 bytes in hand.
        if (pending.size() < 5 + length)
            return;
        // A payload starting 0x06 asks for the value whose number is byte 6; any other payload
        // goes whole to Command.
        if (static_cast<unsigned char>(pending.at(5)) == 0x06)
            Answer(static_cast<unsigned char>(pending.at(6)));
        else
            Command(pending.mid(5, length));
        pending.remove(0, 5 + length);
    }
}

void FakeSetupPrinter::Answer(int number)
{
    int seen;
    QByteArray value;
    bool known;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Every request is counted, also the ones left unanswered.
        seen = ++m_requests[number];
        const auto it = m_values.find(number);
        known = it != m_values.end();
        if (known)
            value = it->second;
    }
    const auto from = m_options.answerFrom.find(number);
    // Unknown numbers get no reply; with answerFrom {5: 3}, the first two requests for 5 are
    // ignored and the third is answered.
    if (!known || (from != m_options.answerFrom.end() && seen < from->second))
        return;
    if (m_options.replyDelayMs > 0)
        ::usleep(static_cast<useconds_t>(m_options.replyDelayMs) * 1000);
    QByteArray reply;
    // The status block goes before the record and is never escaped.
    if (m_options.statusBlocks)
        reply.append("\x10\x00\x00\x0f", 4);
    // Number 1 with value "2" gives the bytes 7 ' 1 1F 2 00.
    QByteArray record = "7'" + QByteArray::number(number) + '\x1f' + value;
    if (m_options.cutRecords.count(number))
        record.chop(value.size() - 1);
    else
        record.append('\0');
    // 00 becomes 1B 30 and 1B becomes 1B 1B, the escaping the USB library undoes on read-back.
    if (m_options.usbEscapes) {
        QByteArray escaped;
        for (const char c : record) {
            if (c == '\0')
                escaped.append("\x1b"
                               "0");
            else if (c == '\x1b')
                escaped.append("\x1b\x1b");
            else
                escaped.append(c);
        }
        record = escaped;
    }
    reply.append(record);
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // The delay was already spent; held replies queue in order until ReleaseHeld.
        if (m_bHolding) {
            m_held.append(reply);
            return;
        }
    }
    Send(reply);
}

void FakeSetupPrinter::Command(const QByteArray &payload)
{
    const auto byte = [&](qsizetype i) { return static_cast<std::uint8_t>(payload.at(i)); };
    switch (byte(0)) {
    // m_staged is touched only by the reading thread, so it needs no lock.
    case 0x01: m_staged.clear(); break;
    case 0x05:
        // Entries are a number then two little-endian value bytes, four for 255; parsing stops at
        // the first entry that is incomplete, so 05 01 02 00 stages 2 for number 1.
        for (qsizetype i = 1; i < payload.size();) {
            const int number = byte(i);
            if (number == 255 && i + 5 < payload.size()) {
                m_staged[255] = byte(i + 1) | byte(i + 2) << 8 | byte(i + 3) << 16 |
                                static_cast<std::uint32_t>(byte(i + 4)) << 24;
                i += 6;
            } else if (number != 255 && i + 2 < payload.size()) {
                m_staged[number] = byte(i + 1) | byte(i + 2) << 8;
                i += 3;
            } else {
                break;
            }
        }
        break;
    case 0x02:
        // "OUT" commits every staged value as the text ReplyText gives it: staged 1 for number 1
        // is stored as "2".
        if (payload.mid(1) == "OUT") {
            const std::lock_guard<std::mutex> lock(m_mutex);
            for (const auto &[number, value] : m_staged)
                m_values[number] = ReplyText(number, value);
            m_staged.clear();
        }
        break;
    default: break;
    }
}

FakeSetupServer::FakeSetupServer(std::map<int, QByteArray> values,
                                 FakeSetupPrinter::Options options, int acceptLimit)
    : m_values(std::move(values)), m_options(std::move(options)), m_nAcceptLimit(acceptLimit)
{
    // The port is left 0, so the kernel chooses one and getsockname reads it back into address.
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(m_listen, 4);
    socklen_t size = sizeof address;
    ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &size);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] {
        while (!m_bStop) {
            // Once the accept limit closed the listener, the thread only idles until stopped.
            if (m_listen < 0) {
                ::usleep(2000);
                continue;
            }
            pollfd pfd{m_listen, POLLIN, 0};
            if (::poll(&pfd, 1, 5) <= 0)
                continue;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            // With acceptLimit 2 the second connection closes the listener; a limit of 0 or below
            // is never reached.
            if (++m_nConnections == m_nAcceptLimit) {
                // No one listens any more: later connections are refused.
                ::close(m_listen);
                m_listen = -1;
            }
            {
                // A copy, so a SetValues from the test during a connection leaves the running
                // printer's table alone.
                std::map<int, QByteArray> values;
                {
                    const std::lock_guard<std::mutex> lock(m_mutex);
                    values = m_values;
                }
                FakeSetupPrinter printer(fd, values, m_options);
                // Serve until the program closes its end.
                for (;;) {
                    char probe;
                    // MSG_PEEK consumes nothing, leaving the bytes to the printer's thread; 0
                    // means the program closed its end, while data or EAGAIN keep serving.
                    const ssize_t n = ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
                    if (n == 0 || m_bStop)
                        break;
                    ::usleep(2000);
                }
                // printer still exists here, so its records and values are read before its thread
                // stops at the end of the block.
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_received.append(printer.Received());
                // What the connection's printer took stays for the next one,
                // unless the test changed the answers meanwhile.
                if (values == m_values)
                    m_values = printer.Values();
            }
            ::close(fd);
        }
    });
}

FakeSetupServer::~FakeSetupServer()
{
    m_bStop = true;
    // A connection being served ends its loop on m_bStop, so the join does not wait for the
    // program to close.
    m_thread.join();
    // Closed here unless the accept limit closed it already.
    if (m_listen >= 0)
        ::close(m_listen);
}

void FakeSetupServer::SetValues(std::map<int, QByteArray> values)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_values = std::move(values);
}

QByteArray FakeSetupServer::Holds(int number) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_values.find(number);
    return it == m_values.end() ? QByteArray() : it->second;
}

QByteArray FakeSetupServer::Received() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

std::map<int, QByteArray> SampleSetupValues()
{
    // Texts as ReplyText would give them, e.g. 116 "257" is nL 1 with nH 1, and 245 "24" is nL 2
    // with nH 3.
    return {{1, "2"},     {2, "6"},    {3, "3"},    {116, "257"}, {118, "100"}, {242, "0"},
            {243, "112"}, {244, "1"},  {245, "24"}, {246, "16"},  {247, "1"},   {248, "0"},
            {249, "200"}, {250, "14"}, {251, "1"},  {252, "32"},  {253, "1"},   {255, "6699"}};
}
