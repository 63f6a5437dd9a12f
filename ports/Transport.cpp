#include "ports/Transport.h"

#include "ports/PortKind.h"
#include "ports/Ports.h"
#include "ethlink/ethlink.h"

namespace {

class EthernetLink final : public PrinterLink {
public:
    ~EthernetLink() override { Close(); }
    bool Open() override
    {
        // Callers test the low byte of the result.
        m_bOpen = (EthConnect() & 0xFF) != 0;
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

private:
    bool m_bOpen = false;
};

class PortLink final : public PrinterLink {
public:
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

private:
    CPorts &m_port;
    bool m_bOpen = false;
};

} // namespace

TransportKind ChooseTransport(const QString &portName)
{
    return ClassifyPort(portName) == PortKind::Ethernet ? TransportKind::Ethernet
                                                        : TransportKind::Port;
}

std::unique_ptr<PrinterLink> MakePrinterLink(CPorts &port)
{
    if (ChooseTransport(port.m_strPort) == TransportKind::Ethernet)
        return std::make_unique<EthernetLink>();
    return std::make_unique<PortLink>(port);
}
