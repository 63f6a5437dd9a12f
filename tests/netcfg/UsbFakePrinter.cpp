/*
 * Runs fake USB printers on the master side of a pseudo-terminal. FakeUsbPrinter's constructor
 * starts a thread that polls the master with a 10 ms timeout, keeps every byte it reads in a
 * mutex-guarded log, and hands the bytes gathered since the last answer to the Answer callback. A
 * non-empty reply is escaped and written back. UsbNetPrinter supplies that callback: it recognises
 * a record write, the firmware query, the settings query and the init command. It keeps its held
 * record and write count under its own mutex, because the callback runs on the reader thread while
 * the test reads them.
 */
#include "tests/netcfg/UsbFakePrinter.h"

#include <poll.h>
#include <unistd.h>

FakeUsbPrinter::FakeUsbPrinter(PtyPair &pty, Answer answer)
    : m_pty(pty), m_answer(std::move(answer))
{
    m_thread = std::thread([this] { Run(); });
}

FakeUsbPrinter::~FakeUsbPrinter()
{
    // Run checks the flag after each poll, which waits at most 10 ms, so the join does not hang
    // while the printer side is silent.
    m_stop = true;
    m_thread.join();
}

QByteArray FakeUsbPrinter::Received() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

void FakeUsbPrinter::Run()
{
    QByteArray pending;
    while (!m_stop) {
        pollfd pfd{m_pty.Master(), POLLIN, 0};
        if (::poll(&pfd, 1, 10) <= 0)
            continue;
        char buffer[256];
        const ssize_t n = ::read(m_pty.Master(), buffer, sizeof buffer);
        if (n <= 0)
            continue;
        pending.append(buffer, static_cast<int>(n));
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_received.append(buffer, static_cast<int>(n));
        }
        const std::optional<QByteArray> answer = m_answer(pending);
        if (!answer)
            continue;
        // Any reply, even an empty one, ends the request, and the next bytes start a new one.
        pending.clear();
        QByteArray escaped;
        // 00 becomes 1B 30 and 1B becomes 1B 1B. For example, the reply 14 00 1B goes out as 14 1B
        // 30 1B 1B.
        for (char c : *answer) {
            if (c == 0)
                escaped += "\x1b"
                           "0";
            else if (c == 0x1b)
                escaped += "\x1b\x1b";
            else
                escaped += c;
        }
        if (!escaped.isEmpty())
            m_pty.WriteMaster(escaped);
    }
}

QByteArray AutoStatusBlock()
{
    return QByteArray::fromHex("1400000F");
}

UsbNetPrinter::UsbNetPrinter(PtyPair &pty, const Eth2NetRecord &settings, Behaviour behaviour)
    : m_behaviour(std::move(behaviour)), m_held(settings),
      m_printer(pty, [this](const QByteArray &request) { return Answer(request); })
{}

Eth2NetRecord UsbNetPrinter::Held() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_held;
}

int UsbNetPrinter::Writes() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_writes;
}

QByteArray UsbNetPrinter::Record() const
{
    Eth2NetRecord record = Held();
    record.code = 0x01;
    QByteArray bytes = record.ToBytes();
    if (!m_behaviour.ethernet)
        bytes.replace(4, 4, QByteArray(4, '\xff'));
    return bytes;
}

std::optional<QByteArray> UsbNetPrinter::Answer(const QByteArray &request)
{
    const QByteArray header = Eth2_UsbRecordHeader();
    if (request.startsWith(header)) {
        // The record is not all in yet: returning nullopt keeps the bytes pending until more
        // arrive, rather than parsing a short record.
        if (request.size() < header.size() + Eth2NetRecord::kSize)
            return std::nullopt;
        const Eth2NetRecord written = *Eth2NetRecord::FromBytes(request.mid(header.size()));
        const std::lock_guard<std::mutex> lock(m_mutex);
        // It takes every setting the record carries, the MAC included; its
        // model stays what it is.
        const std::uint8_t model = m_held.model;
        m_held = written;
        m_held.model = model;
        ++m_writes;
        return QByteArray();
    }
    if (request.endsWith(Eth2_UsbFirmwareQuery()))
        return m_behaviour.status + "_" + m_behaviour.version + QByteArray(1, '\0');
    if (request.endsWith(Eth2_UsbRecordQuery()))
        return m_behaviour.answersSettings ? m_behaviour.status + Record() : m_behaviour.status;
    if (request.endsWith(Eth2_UsbInit()))
        return m_behaviour.status;
    return std::nullopt;
}
