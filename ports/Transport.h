#pragma once

#include <QString>

#include <memory>

// Which carrier takes a job's bytes, decided by the port name alone.
enum class TransportKind {
    Ethernet, // ethlink, to the target of the Ethernet-II dialog
    Port,     // g_Port: serial, parallel, USB, print to file
};

// "ETHERNET_II" goes through ethlink, everything else through g_Port. A job
// with a carrier of its own (the user setup's parallel port) decides so
// before asking here.
TransportKind ChooseTransport(const QString &portName);

// One job's connection to the printer, whatever carries it. Open, any number
// of Write and Read calls, Close; Close is harmless when nothing is open and
// runs on destruction.
class PrinterLink {
public:
    virtual ~PrinterLink() = default;
    virtual bool Open() = 0;
    // Bytes written, 0 or less on failure.
    virtual int Write(const void *data, int length) = 0;
    // Bytes placed in buffer, at most size; 0 or less when nothing came.
    virtual int Read(void *buffer, int size) = 0;
    virtual void Close() = 0;

    // Whether the printer behind the link can answer at all (not a parallel
    // port, not a file).
    virtual bool CanAnswer() const { return true; }
    // Bytes the printer sent, waiting up to waitMs (a real period) for the
    // first; 0 or less when nothing came.
    virtual int ReadReply(void *buffer, int size, int waitMs);
    // Throws away what the printer sent before now.
    virtual void DiscardInput() {}
    // ReadReply gives the bytes as a USB printer sends them, escaped.
    virtual bool EscapedReplies() const { return false; }
    // From another thread: makes a write or close that waits for the printer
    // give up within a moment (the network link; the ports look at their
    // job's stop request themselves).
    virtual void Abort() {}
    // Closes as Close does and tells how many of the bytes written the
    // printer never took: 0, a count, or -1 when the link cannot tell. A
    // link that only knows its bytes left the PC says 0.
    virtual int CloseDelivered()
    {
        Close();
        return 0;
    }
};

// A link in front of another that passes every call on to it: a link that
// adds something (counting, recording) overrides only that, and cannot
// forget to pass on the rest.
class ForwardingLink : public PrinterLink {
public:
    explicit ForwardingLink(std::unique_ptr<PrinterLink> inner) : m_inner(std::move(inner)) {}
    bool Open() override { return m_inner->Open(); }
    int Write(const void *data, int length) override { return m_inner->Write(data, length); }
    int Read(void *buffer, int size) override { return m_inner->Read(buffer, size); }
    void Close() override { m_inner->Close(); }
    bool CanAnswer() const override { return m_inner->CanAnswer(); }
    int ReadReply(void *buffer, int size, int waitMs) override
    {
        return m_inner->ReadReply(buffer, size, waitMs);
    }
    void DiscardInput() override { m_inner->DiscardInput(); }
    bool EscapedReplies() const override { return m_inner->EscapedReplies(); }
    void Abort() override { m_inner->Abort(); }
    int CloseDelivered() override { return m_inner->CloseDelivered(); }

protected:
    PrinterLink &Inner() { return *m_inner; }

private:
    std::unique_ptr<PrinterLink> m_inner;
};

class CPorts;

// The link for a connection: ethlink when port.m_strPort names the network
// printer, else port itself.
std::unique_ptr<PrinterLink> MakePrinterLink(CPorts &port);
