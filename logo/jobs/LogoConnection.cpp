#include "logo/jobs/LogoConnection.h"

#include "core/Clock.h"
#include "core/StopFlag.h"
#include "core/UserPrompts.h"
#include "core/MsgCatalog.h"
#include "core/MsgNumbers.h"
#include "logo/protocol/NvCommands.h"
#include "ports/ConnectionRules.h"
#include "ports/Ports.h"

#include <cerrno>
#include <mutex>

namespace {

// How one operation connects on one kind of port.
struct ConnectSteps {
    bool closeFirst;      // close the port before opening it
    int openFailMessage;  // catalogue message when the open fails (19 carries the error code)
    bool warnOpenFailure; // with a warning icon (else none)
    bool check;           // printer check 1D 49 01
    bool initialise;      // 1B 40, after the check when there is one
    int initFailMessage;  // catalogue message when 1B 40 cannot be written
    bool skipCheckToFile; // a file has no printer to check or initialise
};

struct OperationSteps {
    ConnectSteps parallel;
    ConnectSteps network;
    ConnectSteps other;  // serial, USB, print to file
    int networkSettleMs; // time the printer gets before the network link closes
};

constexpr ConnectSteps kNetwork{false, 18, true, false, false, 0, false};
constexpr ConnectSteps kNetworkNoIcon{false, 18, false, false, false, 0, false};

// Indexed by LogoOperation.
constexpr OperationSteps kSteps[] = {
    // Upload
    {{true, 18, true, true, false, 0, false},
     kNetworkNoIcon,
     {false, 19, true, true, true, 20, true},
     0},
    // Erase
    {{true, 18, true, true, false, 0, false},
     kNetworkNoIcon,
     {true, 18, true, true, true, 24, true},
     0},
    // Print
    {{false, 18, true, true, false, 0, false},
     kNetwork,
     {false, 18, true, true, true, 22, false},
     0},
    // SetLogo
    {{false, 18, true, true, false, 0, false},
     kNetwork,
     {false, 18, true, true, true, 22, false},
     500},
    // Test
    {{false, 18, true, false, false, 0, false},
     kNetwork,
     {false, 18, true, false, true, 22, false},
     500},
};

const OperationSteps &StepsFor(LogoOperation operation)
{
    return kSteps[static_cast<int>(operation)];
}

// Counts what a job writes, so that a failed delivery can say how much of it
// went missing.
class CountingLink final : public ForwardingLink {
public:
    using ForwardingLink::ForwardingLink;
    int Write(const void *data, int length) override
    {
        const int written = Inner().Write(data, length);
        if (written > 0)
            m_nWritten += written;
        return written;
    }
    qint64 Written() const { return m_nWritten; }

private:
    qint64 m_nWritten = 0;
};

std::mutex g_factoryMutex;
LogoLinkFactory g_linkFactory;

std::unique_ptr<PrinterLink> MakeLogoLink(CPorts &port)
{
    LogoLinkFactory factory;
    {
        std::lock_guard<std::mutex> lock(g_factoryMutex);
        factory = g_linkFactory;
    }
    std::unique_ptr<PrinterLink> link = factory ? factory(port) : MakePrinterLink(port);
    if (!link)
        return nullptr;
    return std::make_unique<CountingLink>(std::move(link));
}

} // namespace

int BytesSent(int result, int length)
{
    if (result <= 0)
        return length <= 0 ? 0 : kSentUnknown;
    return result < length ? result : length;
}

void SendRest(PrinterLink &link, const QByteArray &rest)
{
    if (!rest.isEmpty())
        link.Write(rest.constData(), static_cast<int>(rest.size()));
}

void SetLogoLinkFactory(LogoLinkFactory factory)
{
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    g_linkFactory = std::move(factory);
}

LogoConnection::LogoConnection(LogoOperation operation, CPorts &port)
    : m_operation(operation), m_port(port), m_kind(ClassifyPort(port.m_strPort)),
      m_link(MakeLogoLink(port))
{}

LogoConnection::~LogoConnection()
{
    Close();
}

bool LogoConnection::Open()
{
    if (m_bOpen)
        return true;
    const OperationSteps &all = StepsFor(m_operation);
    const ConnectSteps &steps = m_kind == PortKind::Parallel   ? all.parallel
                                : m_kind == PortKind::Ethernet ? all.network
                                                               : all.other;
    if (!m_link) {
        Fail(18);
        return false;
    }
    // Nothing new goes out after a stop request (its owner tells the stop).
    if (StopRequested())
        return false;
    if (steps.closeFirst && m_kind != PortKind::Ethernet)
        m_port.Close();

    errno = 0;
    if (!m_link->Open()) {
        // An open that found no device at all has no system error of its
        // own: it is reported as "no such device".
        const int error = errno != 0 ? errno : ENODEV;
        m_link->Close();
        if (m_kind == PortKind::Usb) {
            // A printer of the other family is named rather than left
            // unexplained.
            if (const QString why = UsbFamilyMismatch(m_port.m_nModel); !why.isEmpty()) {
                ShowMessage(why, MsgButtons::Ok, MsgIcon::Warning);
                return false;
            }
        }
        if (steps.openFailMessage == 19)
            ShowMessage(
                QString::asprintf(MsgText(kMsgOpenPortOrFileError).toUtf8().constData(), error),
                MsgButtons::Ok, MsgIcon::Warning);
        else
            Fail(steps.openFailMessage, steps.warnOpenFailure);
        return false;
    }
    m_bOpen = true;

    const bool toPrinter = !(steps.skipCheckToFile && ToFile());
    if (toPrinter && steps.check && !CheckPrinter()) {
        Close();
        return false;
    }
    if (toPrinter && steps.initialise && !Initialise(steps.initFailMessage)) {
        Close();
        return false;
    }
    return true;
}

void LogoConnection::Close()
{
    if (!m_link)
        return;
    if (m_bOpen && m_kind == PortKind::Ethernet) {
        const int settle = StepsFor(m_operation).networkSettleMs;
        if (settle > 0)
            PauseMs(settle);
    }
    m_bOpen = false;
    m_link->Close();
}

Delivery LogoConnection::Finish()
{
    if (!m_link || !m_bOpen) {
        Delivery none;
        none.result = DeliveryResult::WriteFailed;
        return none;
    }
    if (m_kind == PortKind::Ethernet) {
        const int settle = StepsFor(m_operation).networkSettleMs;
        if (settle > 0)
            PauseMs(settle);
    }
    m_bOpen = false;
    if (!PortKindAnswers(m_kind)) {
        // A parallel port or a file: nothing can come back, so nothing is
        // asked; the bytes were sent.
        m_link->Close();
        Delivery sent;
        sent.result = DeliveryResult::Sent;
        return sent;
    }
    return FinishDelivery(*m_link);
}

qint64 LogoConnection::BytesWritten() const
{
    return m_link ? static_cast<const CountingLink &>(*m_link).Written() : 0;
}

bool FinishLogoJob(LogoConnection &connection)
{
    const Delivery delivery = connection.Finish();
    if (delivery.Done())
        return true;
    // A stop request ended the wait: the job's owner tells what it sent.
    if (delivery.result == DeliveryResult::Stopped)
        return false;
    ShowMessage(DeliveryFailureText(delivery, connection.BytesWritten()), MsgButtons::Ok,
                MsgIcon::Warning);
    return false;
}

int LogoConnection::Write(const QByteArray &bytes)
{
    if (!m_bOpen)
        return 0;
    return m_link->Write(bytes.constData(), static_cast<int>(bytes.size()));
}

bool LogoConnection::WriteCommand(const QByteArray &command, RestOf rest)
{
    const int length = static_cast<int>(command.size());
    const int result = Write(command);
    if (WroteAll(result, length))
        return true;
    if (m_bOpen)
        SendRest(*m_link, rest(command, BytesSent(result, length)));
    return false;
}

bool LogoConnection::CheckPrinter()
{
    // The printer's answer is not waited for: the check only proves that the
    // port takes bytes.
    if (WriteCommand(PrinterCheck()))
        return true;
    Fail(22);
    return false;
}

bool LogoConnection::Initialise(int failMessage)
{
    if (WriteCommand(PrinterInitialize()))
        return true;
    Fail(failMessage);
    return false;
}

void LogoConnection::Fail(int message, bool warningIcon)
{
    ShowMessage(MsgText(message), MsgButtons::Ok, warningIcon ? MsgIcon::Warning : MsgIcon::None);
}
