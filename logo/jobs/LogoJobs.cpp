#include "logo/jobs/LogoJobs.h"

#include "core/Clock.h"
#include "core/StopFlag.h"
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
    // A write that a stop request gave up is told by the job's owner.
    if (!StopRequested())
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

// A job that did not end as it should: Cancelled when a stop request ended
// it, else Failed.
JobResult NotDone()
{
    return StopRequested() ? JobResult::Cancelled : JobResult::Failed;
}

JobResult UploadLogoList(CPorts &port, CLogoFiles &list, const UploadDriver &drive,
                         bool imagesChecked, UploadSummary *summary)
{
    if (list.EntryCount() == 0) {
        bool erased = false;
        const JobResult result = EraseLogos(port, &erased);
        if (summary)
            *summary = UploadSummary{erased, erased, 0, 0};
        return result;
    }
    if (!imagesChecked && !CheckImagesDecode(list))
        return JobResult::Failed;

    LogoConnection connection(LogoOperation::Upload, port);
    if (!connection.Open())
        return NotDone();
    list.m_nJobCount = list.EntryCount();
    UploadJob job(connection.Link(), list);
    const bool ended = drive(job);
    if (!ended && !job.m_bError)
        job.Cancel();
    if (summary)
        *summary = UploadSummary{job.DefineSent(), job.DefineEnded(), job.ImagesDefined(),
                                 job.m_nJobCount};

    if (ended && job.Succeeded()) {
        // Complete only once the printer has the define to its last byte.
        if (!FinishLogoJob(connection))
            return NotDone();
        job.SaveLogoList();
        ShowMessage(MsgText(kMsgNvDefineComplete), MsgButtons::Ok, MsgIcon::Warning);
        return JobResult::Done;
    }
    connection.Close();
    return job.m_bCancel ? JobResult::Cancelled : NotDone();
}

JobResult EraseLogos(CPorts &port, bool *sent)
{
    if (sent)
        *sent = false;
    LogoConnection connection(LogoOperation::Erase, port);
    if (!connection.Open())
        return NotDone();
    if (StopRequested() || !SendWhole(connection, NvEraseAll(), EraseRest))
        return NotDone();
    if (sent)
        *sent = true;
    return FinishLogoJob(connection) ? JobResult::Done : NotDone();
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
        return NotDone();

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
        return job.m_bError ? NotDone() : JobResult::Cancelled;
    }
    return FinishLogoJob(connection) ? JobResult::Done : NotDone();
}

JobResult SendLogoValues(CPorts &port, const LogoValues &values, bool *sentWhole)
{
    // A USB printer restarts after the values: what it had queued behind them
    // is lost, so it is asked once it is back.
    const bool usb = ClassifyPort(port.m_strPort) == PortKind::Usb;
    JobResult result = JobResult::Failed;
    bool sent = false;
    qint64 written = 0;
    {
        LogoConnection connection(LogoOperation::SetLogo, port);
        if (connection.Open() && !StopRequested() &&
            SendWhole(connection, LogoValuesCommand(values))) {
            sent = true;
            written = connection.BytesWritten();
            if (!usb && FinishLogoJob(connection))
                result = JobResult::Done;
        }
    }
    if (sentWhole)
        *sentWhole = sent;
    if (usb && !StopRequested()) {
        const Delivery delivery = UsbReconnectTries(port, sent);
        if (sent) {
            if (delivery.Done())
                result = JobResult::Done;
            else if (delivery.result != DeliveryResult::Stopped)
                ShowMessage(DeliveryFailureText(delivery, written), MsgButtons::Ok,
                            MsgIcon::Warning);
        }
    }
    return result == JobResult::Done ? result : NotDone();
}

JobResult PrintSampleReceipt(CPorts &port, bool *sent)
{
    if (sent)
        *sent = false;
    LogoConnection connection(LogoOperation::Test, port);
    if (!connection.Open())
        return NotDone();
    if (StopRequested() ||
        !SendWhole(connection, SampleReceipt(TheClock().LocalNow()), SampleReceiptRest))
        return NotDone();
    if (sent)
        *sent = true;
    return FinishLogoJob(connection) ? JobResult::Done : NotDone();
}

Delivery UsbReconnectTries(CPorts &port, bool confirm)
{
    static constexpr int kWaitAfterFailure[] = {500, 400, 300, 200, 100};
    Delivery stopped;
    stopped.result = DeliveryResult::Stopped;
    if (!PauseUnlessStopped(3000))
        return stopped;
    for (const int wait : kWaitAfterFailure) {
        if (StopRequested())
            return stopped;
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
