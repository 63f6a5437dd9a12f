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
    connection.Close();

    if (ended && job.Succeeded()) {
        ShowMessage(MsgText(kMsgNvDefineComplete), MsgButtons::Ok, MsgIcon::Warning);
        return JobResult::Done;
    }
    return job.m_bCancel ? JobResult::Cancelled : JobResult::Failed;
}

JobResult EraseLogos(CPorts &port)
{
    LogoConnection connection(LogoOperation::Erase, port);
    if (!connection.Open())
        return JobResult::Failed;
    return SendWhole(connection, NvEraseAll(), EraseRest) ? JobResult::Done : JobResult::Failed;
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
    connection.Close();
    if (job.m_bError)
        return JobResult::Failed;
    return job.m_bCancel ? JobResult::Cancelled : JobResult::Done;
}

JobResult SendLogoValues(CPorts &port, const LogoValues &values)
{
    JobResult result = JobResult::Failed;
    {
        LogoConnection connection(LogoOperation::SetLogo, port);
        if (connection.Open() && SendWhole(connection, LogoValuesCommand(values)))
            result = JobResult::Done;
    }
    if (ClassifyPort(port.m_strPort) == PortKind::Usb)
        UsbReconnectTries(port);
    return result;
}

JobResult PrintSampleReceipt(CPorts &port)
{
    LogoConnection connection(LogoOperation::Test, port);
    if (!connection.Open())
        return JobResult::Failed;
    return SendWhole(connection, SampleReceipt(TheClock().LocalNow()), SampleReceiptRest)
               ? JobResult::Done
               : JobResult::Failed;
}

void UsbReconnectTries(CPorts &port)
{
    static constexpr int kWaitAfterFailure[] = {500, 400, 300, 200, 100};
    PauseMs(3000);
    for (const int wait : kWaitAfterFailure) {
        if (port.Open()) {
            port.Close();
            return;
        }
        PauseMs(wait);
        port.Close();
    }
}
