#include "logo/jobs/LogoJobs.h"

#include "core/Clock.h"
#include "logo/jobs/LogoConnection.h"
#include "logo/jobs/LogoList.h"
#include "core/UserPrompts.h"
#include "core/MsgCatalog.h"
#include "core/MsgNumbers.h"
#include "logo/protocol/NvCommands.h"
#include "ports/PortKind.h"
#include "ports/Ports.h"

namespace {

// A command the user asked for that did not reach the printer is said so,
// whatever its kind; a part that went is ended first by rest.
bool SendWhole(LogoConnection &connection, const QByteArray &bytes,
               LogoConnection::RestOf rest = CommandRest)
{
    if (connection.WriteCommand(bytes, rest))
        return true;
    ShowMessage(MsgText(kMsgWriteToPortError), MsgButtons::Ok, MsgIcon::Warning);
    return false;
}

// The erase is a define command: whatever part of it went is ended, as it
// would take the next job's bytes for its image block.
QByteArray EraseRest(const QByteArray &, int sent)
{
    return NvEraseAllRest(sent);
}

} // namespace

JobResult UploadLogoList(CPorts &port, CLogoFiles &list, const UploadDriver &drive,
                         bool imagesChecked)
{
    if (list.EntryCount() == 0)
        return EraseLogos(port);
    if (!imagesChecked && !CheckImagesDecode(list))
        return JobResult::Failed;

    LogoConnection connection(LogoOperation::Upload, port);
    if (!connection.Open())
        return JobResult::Failed;
    list.m_nJobCount = list.EntryCount();
    UploadJob job(connection.Link(), list);
    const bool ended = drive(job);
    if (!ended && !job.m_bError)
        job.Cancel();

    if (ended && job.Succeeded()) {
        // Complete only once the printer has the define to its last byte.
        if (!FinishLogoJob(connection))
            return JobResult::Failed;
        job.SaveLogoList();
        ShowMessage(MsgText(kMsgNvDefineComplete), MsgButtons::Ok, MsgIcon::Warning);
        return JobResult::Done;
    }
    connection.Close();
    return job.m_bCancel ? JobResult::Cancelled : JobResult::Failed;
}

JobResult EraseLogos(CPorts &port)
{
    LogoConnection connection(LogoOperation::Erase, port);
    if (!connection.Open())
        return JobResult::Failed;
    return SendWhole(connection, NvEraseAll(), EraseRest) && FinishLogoJob(connection)
               ? JobResult::Done
               : JobResult::Failed;
}

bool CanPrintLogos(const QString &portName)
{
    switch (ClassifyPort(portName)) {
    case PortKind::Serial:
    case PortKind::Parallel:
    case PortKind::Usb:
    case PortKind::Ethernet: return true;
    case PortKind::File:
    case PortKind::Invalid: break;
    }
    return false;
}

JobResult PrintLogos(CPorts &port, CLogoFiles &list, const PrintRequest &request,
                     const PrintDriver &drive)
{
    LogoConnection connection(LogoOperation::Print, port);
    if (!connection.Open())
        return JobResult::Failed;

    list.m_nJobCount = 0;
    if (request.range == PrintJob::Range::Selection) {
        int count = 0;
        if (!MakePrintList(request.selection, list.m_arrPrintRange, count))
            return JobResult::Failed;
        list.m_nJobCount = count;
    } else {
        list.m_nJobCount = kPrintAllCount;
    }

    PrintJob job(connection.Link(), list, request.range, request.quality, request.header);
    const bool ended = drive(job);
    if (!ended)
        job.Cancel();
    if (job.m_bError || job.m_bCancel) {
        connection.Close();
        return job.m_bError ? JobResult::Failed : JobResult::Cancelled;
    }
    return FinishLogoJob(connection) ? JobResult::Done : JobResult::Failed;
}

JobResult SendLogoValues(CPorts &port, const LogoValues &values)
{
    // A USB printer restarts after the values: what it had queued behind them
    // is lost, so it is asked once it is back.
    const bool usb = ClassifyPort(port.m_strPort) == PortKind::Usb;
    JobResult result = JobResult::Failed;
    bool sent = false;
    qint64 written = 0;
    {
        LogoConnection connection(LogoOperation::SetLogo, port);
        if (connection.Open() && SendWhole(connection, LogoValuesCommand(values))) {
            sent = true;
            written = connection.BytesWritten();
            if (!usb && FinishLogoJob(connection))
                result = JobResult::Done;
        }
    }
    if (usb) {
        const Delivery delivery = UsbReconnectTries(port, sent);
        if (sent) {
            if (delivery.Done())
                result = JobResult::Done;
            else
                ShowMessage(DeliveryFailureText(delivery, written), MsgButtons::Ok,
                            MsgIcon::Warning);
        }
    }
    return result;
}

JobResult PrintSampleReceipt(CPorts &port)
{
    LogoConnection connection(LogoOperation::Test, port);
    if (!connection.Open())
        return JobResult::Failed;
    return SendWhole(connection, SampleReceipt(TheClock().LocalNow()), SampleReceiptRest) &&
                   FinishLogoJob(connection)
               ? JobResult::Done
               : JobResult::Failed;
}

Delivery UsbReconnectTries(CPorts &port, bool confirm)
{
    static constexpr int kWaitAfterFailure[] = {500, 400, 300, 200, 100};
    PauseMs(3000);
    for (const int wait : kWaitAfterFailure) {
        if (port.Open()) {
            Delivery delivery;
            delivery.result = DeliveryResult::Sent;
            if (confirm) {
                // A view of the open port: the port is closed here.
                const std::unique_ptr<PrinterLink> link = MakePrinterLink(port);
                delivery = AwaitPrinterAnswer(*link);
            }
            port.Close();
            return delivery;
        }
        PauseMs(wait);
        port.Close();
    }
    // The printer did not come back: nothing confirms that it took the job.
    Delivery gone;
    gone.result = DeliveryResult::NoAnswer;
    return gone;
}
