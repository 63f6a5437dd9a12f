#pragma once

#include "logo/protocol/NvCommands.h"
#include "ports/Delivery.h"
#include "ports/PortKind.h"
#include "ports/Transport.h"

#include <QByteArray>

#include <functional>
#include <memory>

class CPorts;

// The logo jobs, each of which opens the printer connection its own way.
enum class LogoOperation {
    Upload,  // the upload of a non-empty list
    Erase,   // Erase, and the upload of an empty list (which erases)
    Print,   // printing stored logos
    SetLogo, // sending the logo values
    Test,    // the sample receipt
};

// Makes the link a job's bytes go through. Unset, the transport that
// the connection names (MakePrinterLink); tests install links that fail on
// demand.
using LogoLinkFactory = std::function<std::unique_ptr<PrinterLink>(CPorts &port)>;
void SetLogoLinkFactory(LogoLinkFactory factory);

// Every write of a job either took all its bytes or failed. An empty write
// takes nothing and cannot fail.
inline bool WroteAll(int result, int length)
{
    return length <= 0 || result == length;
}

// How many of a write's length bytes reached the printer, by its result: a
// count (all, or the part a serial time-out or a failing USB or parallel
// port let through), or kSentUnknown when the write failed without saying
// (the network and file transports report a failed write as 0 whatever part
// of it went).
int BytesSent(int result, int length);

// Writes the end of a command that a write cut off, once; nothing when rest
// is empty. Its result is not examined: the job has failed already and the
// printer gets no second attempt.
void SendRest(PrinterLink &link, const QByteArray &rest);

// One logo job's connection to the printer, chosen by the kind of its port:
// a parallel port, the network printer, or any other port (serial, USB,
// print to file). Open makes the connection with the steps the operation asks
// for on that kind (closing the port first, the printer check 1D 49 01, the
// initialisation 1B 40) and tells the user of a failure with the operation's
// message. The connection is released by Close and on destruction, on every
// path.
class LogoConnection {
public:
    // port: the connection the user chose (its name, model and line
    // settings), which also carries every printer but the network one.
    LogoConnection(LogoOperation operation, CPorts &port);
    ~LogoConnection();
    LogoConnection(const LogoConnection &) = delete;
    LogoConnection &operator=(const LogoConnection &) = delete;

    // False after a failure has been shown; nothing is open then.
    bool Open();
    // Releases the link; on the network, the set-up writes are given time to
    // reach the printer first.
    void Close();
    // Ends a job whose every byte went out: the network printer's settle time
    // as Close, then the delivery check of the port's kind (FinishDelivery);
    // the link is released. Nothing is shown.
    Delivery Finish();
    // Bytes written through the connection so far, the job's own included.
    qint64 BytesWritten() const;

    // Bytes written, 0 or less on failure.
    int Write(const QByteArray &bytes);
    // Writes a whole command. When the write cuts it off, what rest makes of
    // the part that went follows (SendRest), and the result is false.
    using RestOf = QByteArray (*)(const QByteArray &command, int sent);
    bool WriteCommand(const QByteArray &command, RestOf rest = CommandRest);
    bool IsOpen() const { return m_bOpen; }
    PortKind Kind() const { return m_kind; }
    // Print to file: no printer answers, so there is nothing to check.
    bool ToFile() const { return m_kind == PortKind::File; }
    PrinterLink &Link() { return *m_link; }

private:
    bool CheckPrinter();
    bool Initialise(int failMessage);
    void Fail(int message, bool warningIcon = true);

    LogoOperation m_operation;
    CPorts &m_port;
    PortKind m_kind;
    std::unique_ptr<PrinterLink> m_link;
    bool m_bOpen = false;
};

// Ends a logo job whose bytes all went out: Finish, and when the printer did
// not confirm, a message that says so (the job has failed then).
bool FinishLogoJob(LogoConnection &connection);
