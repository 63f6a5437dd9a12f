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
};

class CPorts;

// The link for a connection: ethlink when port.m_strPort names the network
// printer, else port itself.
std::unique_ptr<PrinterLink> MakePrinterLink(CPorts &port);
