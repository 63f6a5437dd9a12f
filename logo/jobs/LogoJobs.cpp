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

JobResult UploadLogoList(const UploadDriver &drive)
{
    if (g_strLogoFiles.EntryCount() == 0)
        return EraseLogos();
    if (!CheckImagesDecode())
        return JobResult::Failed;

    LogoConnection connection(LogoOperation::Upload);
    if (!connection.Open())
        return JobResult::Failed;
    g_strLogoFiles.m_nJobCount = g_strLogoFiles.EntryCount();
    UploadJob job(connection.Link());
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

JobResult EraseLogos()
{
    LogoConnection connection(LogoOperation::Erase);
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

JobResult PrintLogos(const PrintRequest &request, const PrintDriver &drive)
{
    LogoConnection connection(LogoOperation::Print);
    if (!connection.Open())
        return JobResult::Failed;

    CLogoFiles &list = g_strLogoFiles;
    list.m_nJobCount = 0;
    if (request.range == PrintJob::Range::Selection) {
        int count = 0;
        if (!MakePrintList(request.selection, list.m_arrPrintRange, count))
            return JobResult::Failed;
        list.m_nJobCount = count;
    } else {
        list.m_nJobCount = kPrintAllCount;
    }

    PrintJob job(connection.Link(), request.range, request.quality, request.header);
    const bool ended = drive(job);
    if (!ended)
        job.Cancel();
    connection.Close();
    if (job.m_bError)
        return JobResult::Failed;
    return job.m_bCancel ? JobResult::Cancelled : JobResult::Done;
}

JobResult SendLogoValues(const LogoValues &values)
{
    JobResult result = JobResult::Failed;
    {
        LogoConnection connection(LogoOperation::SetLogo);
        if (connection.Open() && SendWhole(connection, LogoValuesCommand(values)))
            result = JobResult::Done;
    }
    if (ClassifyPort(g_strPort) == PortKind::Usb)
        UsbReconnectTries();
    return result;
}

JobResult PrintSampleReceipt()
{
    LogoConnection connection(LogoOperation::Test);
    if (!connection.Open())
        return JobResult::Failed;
    return SendWhole(connection, SampleReceipt(TheClock().LocalNow()), SampleReceiptRest)
               ? JobResult::Done
               : JobResult::Failed;
}

void UsbReconnectTries()
{
    static constexpr int kWaitAfterFailure[] = {500, 400, 300, 200, 100};
    PauseMs(3000);
    for (const int wait : kWaitAfterFailure) {
        if (g_Port.Open()) {
            g_Port.Close();
            return;
        }
        PauseMs(wait);
        g_Port.Close();
    }
}
