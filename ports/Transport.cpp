/*
 * Builds the PrinterLink for a job from its port name. The network port gets a link made of
 * ethlink calls, and every other port gets a link that forwards to the CPorts it is given. Both
 * links track whether they are open, so Close, CloseDelivered and the destructor close an open
 * connection only once. Replies come from the link's own ReadReply or from the base version, which
 * keeps calling Read until something arrives or the wait runs out.
 */
#include "ports/Transport.h"

#include "ports/PortKind.h"
#include "ports/Ports.h"
#include "ethlink/ethlink.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

class EthernetLink final : public PrinterLink {
public:
    ~EthernetLink() override { Close(); }
    bool Open() override
    {
        // Callers test the low byte of the result.
        m_bOpen = (EthConnect() & 0xFF) != 0;
        // A failed connect still calls EthClose, so nothing half opened is left behind. Close then
        // does nothing, because m_bOpen is false.
        if (!m_bOpen)
            EthClose();
        return m_bOpen;
    }
    int Write(const void *data, int length) override { return EthWrite(data, length); }
    int Read(void *buffer, int size) override { return EthRead(buffer, size); }
    void Close() override
    {
        if (m_bOpen)
            EthClose();
        m_bOpen = false;
    }
    void DiscardInput() override
    {
        // EthRead takes what has arrived; a short wait shows nothing more is
        // on its way.
        unsigned char sink[256];
        while (EthRead(sink, sizeof sink) > 0) {
        }
    }
    void Abort() override { EthCancel(); }
    int CloseDelivered() override
    {
        // The undelivered count is asked for only while open. A closed link reports 0, and a
        // second call does nothing.
        const int undelivered = m_bOpen ? EthCloseUndelivered() : 0;
        m_bOpen = false;
        return undelivered;
    }

private:
    bool m_bOpen = false;
};

class PortLink final : public PrinterLink {
public:
    // Holds a reference, so the CPorts must outlive this link.
    explicit PortLink(CPorts &port) : m_port(port) {}
    ~PortLink() override { Close(); }
    bool Open() override
    {
        m_bOpen = m_port.Open() != 0;
        return m_bOpen;
    }
    int Write(const void *data, int length) override { return m_port.Write(data, length); }
    int Read(void *buffer, int size) override
    {
        int count = 0;
        auto *bytes = static_cast<unsigned char *>(buffer);
        while (count < size && !m_port.m_QueueRead.IsEmpty())
            bytes[count++] = m_port.m_QueueRead.GetByte();
        return count;
    }
    void Close() override
    {
        if (m_bOpen)
            m_port.Close();
        m_bOpen = false;
    }
    bool CanAnswer() const override
    {
        const PortKind kind = ClassifyPort(m_port.m_strPort);
        return kind == PortKind::Serial || kind == PortKind::Usb;
    }
    int ReadReply(void *buffer, int size, int waitMs) override
    {
        return m_port.ReadReply(static_cast<unsigned char *>(buffer), size, waitMs);
    }
    void DiscardInput() override { m_port.DiscardInput(); }
    bool EscapedReplies() const override { return ClassifyPort(m_port.m_strPort) == PortKind::Usb; }

private:
    CPorts &m_port;
    bool m_bOpen = false;
};

} // namespace

int PrinterLink::ReadReply(void *buffer, int size, int waitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const int count = Read(buffer, size);
        // Any nonzero count, errors included, ends the wait. With waitMs 0 or less the deadline
        // has already passed, so it reads once.
        if (count != 0 || std::chrono::steady_clock::now() >= deadline)
            return count;
        // Polls every 5 ms, or every waitMs when that is shorter. For example, waitMs 20 reads
        // about five times.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(waitMs, 5)));
    }
}

TransportKind ChooseTransport(const QString &portName)
{
    return ClassifyPort(portName) == PortKind::Ethernet ? TransportKind::Ethernet
                                                        : TransportKind::Port;
}

std::unique_ptr<PrinterLink> MakePrinterLink(CPorts &port)
{
    // The Ethernet link never touches port; only PortLink uses it.
    if (ChooseTransport(port.m_strPort) == TransportKind::Ethernet)
        return std::make_unique<EthernetLink>();
    return std::make_unique<PortLink>(port);
}
