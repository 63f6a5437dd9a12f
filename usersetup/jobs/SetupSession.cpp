/*
 * Runs one printer-setup job over a serial or USB port, the parallel port or the Ethernet link: it
 * opens the transport, sends read requests, and decodes replies on a parser thread that sends each
 * value to the notify object, where OnSetupValue applies it and marks its number received. On the
 * parallel port the caller then steps ParallelTimer until it ends the read; on the others the
 * replies reach the parser through m_QueueRx, filled by OnPortData or by the Ethernet read. Set
 * writes "IN", the values and "OUT", then confirms delivery where the transport allows; Test
 * writes the test page the same way. Close, also run by the destructor, stops the parser and
 * releases what the transport holds.
 */
#include "usersetup/jobs/SetupSession.h"

#include "core/Clock.h"
#include "core/MsgCatalog.h"
#include "core/MsgNumbers.h"
#include "core/StopFlag.h"
#include "core/UserPrompts.h"
#include "ethlink/ethlink.h"
#include "ports/ConnectionRules.h"
#include "ports/Delivery.h"
#include "ports/PortKind.h"
#include "ports/Transport.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <set>

namespace {

// How long the parser thread waits for a stop between looks at an empty queue or at the parallel
// port, scaled by the program's clock.
constexpr int kParserPollMs = 10;
constexpr int kEthRequestPauseMs = 10;
constexpr int kEthReadPauseMs = 100;
constexpr int kEthReadSize = 128;
// The wait after "OUT" on the parallel port before the port is closed and opened again.
constexpr int kParallelOutPauseMs = 4000;
// The wait after a set before the link is reopened or the printer is asked whether it took the
// frame.
constexpr int kReconnectPauseMs = 3000;
// The wait after a test page before the test counts as done.
constexpr int kTestPauseMs = 800;
// The longest wait for the reply parser to empty its queue before a read.
constexpr int kDrainWaitMs = 2000;

bool EthOpen()
{
    // Only the low byte of the result decides whether the link came up.
    return (EthConnect() & 0xFF) != 0;
}

} // namespace

SetupTransport ChooseSetupTransport(const QString &portName)
{
    // Every kind but parallel and Ethernet, serial and USB among them, goes through the CPorts
    // object.
    switch (ClassifyPort(portName)) {
    case PortKind::Parallel: return SetupTransport::Parallel;
    case PortKind::Ethernet: return SetupTransport::Ethernet;
    default: return SetupTransport::Port;
    }
}

SetupSession::SetupSession(CPorts &port, QObject *notify, bool korean)
    : m_port(port), m_notify(notify), m_bKorean(korean), m_strPort(port.m_strPort),
      m_transport(ChooseSetupTransport(port.m_strPort)), m_GetList(ParallelGetList())
{
    ClearReceived();
}

SetupSession::~SetupSession()
{
    Close();
}

void SetupSession::ClearReceived()
{
    // The customize code's flag too: left set, every read after the first
    // would count the code as answered.
    for (std::atomic<bool> &flag : m_abReceived)
        flag = false;
}

int SetupSession::ReadOutcome() const
{
    // Nothing missing is success; every requested number missing is a read failure; anything
    // between is incomplete.
    const std::vector<int> missing = MissingReplies();
    if (missing.empty())
        return kSetupOk;
    if (missing.size() == RequestedNumbers().size())
        return kMsgReadFail;
    return kSetupIncomplete;
}

std::vector<int> SetupSession::MissingReplies() const
{
    // The list depends on the transport, so a number that transport never asks for is never
    // counted missing.
    const std::vector<int> &requested = RequestedNumbers();
    std::vector<int> missing;
    std::copy_if(requested.begin(), requested.end(), std::back_inserter(missing),
                 [this](int number) { return !Received(number); });
    return missing;
}

bool SetupSession::Pause(int ms)
{
    // A hook set by the owner replaces the wait; the stop is looked at only once it returns, and
    // true means go on.
    if (m_pauseHook) {
        m_pauseHook(ms);
        return !StopRequested();
    }
    return PauseUnlessStopped(ms);
}

int SetupSession::WriteCounted(const QByteArray &bytes)
{
    const int written = WriteOnTransport(bytes);
    // A zero or negative result adds nothing to the progress count.
    if (written > 0)
        m_nWritten += written;
    return written;
}

bool SetupSession::PortDisconnected() const
{
    // Only the CPorts transport can report a lost printer; parallel and Ethernet always give
    // false.
    return m_transport == SetupTransport::Port && m_port.Disconnected();
}

void SetupSession::AbandonRead()
{
    // A parallel read in progress has its parser and receive thread stopped before the read
    // closes, so neither delivers after the caller gave up.
    if (m_bParallelRead) {
        StopParser();
        m_para.StopReceive();
        m_bParallelRead = false;
    }
    EndRead();
}

const std::vector<int> &SetupSession::RequestedNumbers() const
{
    switch (m_transport) {
    case SetupTransport::Parallel: return ParallelGetList();
    case SetupTransport::Ethernet: return EthernetGetOrder();
    default: return SerialGetOrder();
    }
}

int SetupSession::Open(QString *detail)
{
    // Cleared so that Close will again reset the connection flag on the parallel port.
    m_bClosed = false;
    switch (m_transport) {
    case SetupTransport::Parallel:
        if (!m_para.Open(m_strPort)) {
            if (detail)
                *detail = m_para.GetLastErrorText();
            return kMsgInitFail;
        }
        // The flag is set though the parallel path writes through m_para; Close, FailedCleanup or
        // a USB-mode change clears it.
        m_port.m_bConnected = 1;
        m_hStopEvent.Reset();
        // AsbOffFrame's failure is reported apart from a failed open.
        if (m_para.Write(AsbOffFrame().constData(), 3) != 3)
            return kMsgPrinterCheckInit;
        return kSetupOk;
    case SetupTransport::Ethernet: {
        // The link is only tried here and closed at once; each Get, Set and Test opens its own
        // connection.
        const bool connected = EthOpen();
        EthClose();
        if (!connected)
            return kMsgPrinterCheck;
        m_hStopEvent.Reset();
        return StartParser() ? static_cast<int>(kSetupOk)
                             : static_cast<int>(kMsgReceiveThreadFailed);
    }
    case SetupTransport::Port: break;
    }
    // The notify object is set before opening, so the port's bytes go to this session's owner from
    // the start.
    m_port.m_hNotifyWnd = m_notify;
    // The serial receive thread delivers the replies.
    m_port.m_bReceiveThread = true;
    // An open port is closed first so that it reopens with the notify object and the receive
    // thread set above.
    if (m_port.m_bConnected)
        m_port.Close();
    if (!m_port.Open()) {
        m_port.m_hNotifyWnd = nullptr;
        // A printer of the other family is named rather than left unexplained.
        if (detail && ClassifyPort(m_strPort) == PortKind::Usb)
            *detail = UsbFamilyMismatch(m_port.m_nModel);
        return kMsgInitFail;
    }
    const PortKind kind = ClassifyPort(m_strPort);
    // Only serial and USB ports get a parser thread here; another kind opens without one.
    if (kind == PortKind::Serial || kind == PortKind::Usb) {
        m_hStopEvent.Reset();
        if (!StartParser())
            return kMsgReceiveThreadFailed;
    }
    return kSetupOk;
}

bool SetupSession::StartParser()
{
    // A parser that ended on its own (its port closed) is joined first.
    if (m_parser.joinable()) {
        // A parser still running counts as started, so a second call never makes a second thread.
        if (!m_hThreadEnded.IsSet())
            return true;
        m_parser.join();
    }
    m_hThreadEnded.Reset();
    m_cancel.Reset();
    // The new thread starts from the current drain count, so a drain asked for before it existed
    // is not done again.
    m_nParserStartRequest = m_nDrainRequest.load();
    try {
        // A thread that cannot be created throws std::system_error, reported as false.
        m_parser = std::thread([this] { ThreadSetupReply(this); });
    } catch (const std::system_error &) {
        return false;
    }
    return true;
}

void SetupSession::StopParser()
{
    if (!m_parser.joinable())
        return;
    // The order matters: stop set, pending message cancelled, the thread's own end signal awaited,
    // then joined; both events are reset so the next StartParser starts clear.
    m_hStopEvent.Set();
    // A value on its way to the owner is dropped rather than waited for: the
    // owner may be the one waiting here.
    m_cancel.Cancel();
    m_hThreadEnded.Wait();
    m_parser.join();
    m_cancel.Reset();
    m_hStopEvent.Reset();
}

bool SetupSession::ParserShouldRun() const
{
    // Ethernet keeps no connected flag on m_port, so its parser runs until stopped.
    return m_port.m_bConnected != 0 || m_transport == SetupTransport::Ethernet;
}

// Runs on the parser thread: takes bytes one at a time from m_para on the parallel port or from
// m_QueueRx otherwise, feeds its own SetupReplyParser, and for each record that decodes stores any
// text in m_buffers and sends the value to the notify object. It ends on a stop or when the port
// is no longer connected, and sets m_hThreadEnded on every way out.
int ThreadSetupReply(SetupSession *s)
{
    SetupReplyParser parser;
    const bool parallel = s->m_transport == SetupTransport::Parallel;
    unsigned drained = s->m_nParserStartRequest;
    while (s->ParserShouldRun()) {
        // Only this thread takes from the queue, so only it can empty it.
        if (const unsigned request = s->m_nDrainRequest.load(); request != drained) {
            while (!s->m_QueueRx.IsEmpty())
                (void)s->m_QueueRx.GetByte();
            // The parser's state goes too, so a record half read before the discard cannot be
            // finished by bytes after it.
            parser.Reset();
            drained = request;
            s->m_hDrained.Set();
        }
        unsigned char byte = 0;
        if (parallel) {
            int status = -1;
            for (;;) {
                // A stop ends the thread even mid-wait; any status other than 1 polls again.
                if (s->m_hStopEvent.Wait(PeriodMs(kParserPollMs))) {
                    s->m_hThreadEnded.Set();
                    return 1;
                }
                byte = s->m_para.GetByte(status);
                if (status == 1)
                    break;
            }
        } else {
            if (s->m_QueueRx.IsEmpty()) {
                if (s->m_hStopEvent.Wait(PeriodMs(kParserPollMs)))
                    break;
                continue;
            }
            byte = s->m_QueueRx.GetByte();
        }
        SetupRecord record;
        if (!parser.Feed(byte, record))
            continue;
        const std::optional<DecodedReply> reply = DecodeReply(record);
        if (!reply)
            continue;
        // The text is stored before the message, which carries only the number and lParam;
        // OnSetupValue finds the text by number.
        if (reply->hasBuffer)
            s->m_buffers[reply->number] = reply->buffer;
        // With m_cancel, StopParser and DiscardHeld can drop this message rather than wait for it.
        SendWindowMessage(s->m_notify.data(), kMsgSetupValues, reply->number, reply->lParam,
                          &s->m_cancel);
        if (s->m_hStopEvent.IsSet())
            break;
    }
    s->m_hThreadEnded.Set();
    return 1;
}

void SetupSession::OnPortData()
{
    // Moves as many bytes as fit; the rest stays in the port's queue for the next call.
    while (!m_port.m_QueueRead.IsEmpty() && m_QueueRx.Room() > 0)
        m_QueueRx.PutByte(m_port.m_QueueRead.GetByte());
}

bool SetupSession::OnSetupValue(qintptr wParam, qintptr lParam, SetupValues &values, int model)
{
    // Only the low byte is the number, which indexes m_abReceived and m_buffers.
    const int number = static_cast<int>(wParam & 0xFF);
    // Outside a read the value is dropped with its stored text: a late reply neither marks its
    // number nor changes values.
    if (!m_bReadOpen) {
        m_buffers[number].clear();
        return false;
    }
    m_abReceived[number] = true;
    ++m_nApplied;
    DecodedReply reply;
    reply.number = static_cast<std::uint8_t>(number);
    reply.lParam = lParam;
    reply.buffer = m_buffers[number];
    ApplyDecodedReply(values, reply, model);
    m_buffers[number].clear();
    return true;
}

void SetupSession::DiscardHeld()
{
    switch (m_transport) {
    case SetupTransport::Parallel:
        // The receive thread runs only during a read; started and stopped at
        // once it reads away, without waiting, what the port holds.
        if (!m_bParallelRead && m_para.IsOpen()) {
            // Only the stop may wake it: a read request would make it wait.
            m_para.m_hReadRequest.Reset();
            // Started and stopped at once, the receive thread reads away what the port holds; the
            // ring is then emptied of it.
            m_para.StartReceive();
            m_para.StopReceive();
            m_para.m_RecvRing.Clear();
        }
        break;
    case SetupTransport::Port: {
        // The receive thread rests meanwhile: a byte it read before the
        // discard cannot reach the queue after it.
        const bool suspended = m_port.SuspendReceiveThread();
        // Input is discarded while the receive thread rests, then it is resumed only if it was
        // suspended here.
        m_port.DiscardInput();
        if (suspended)
            m_port.ResumeReceiveThread();
        break;
    }
    case SetupTransport::Ethernet: break; // every read has a new connection
    }
    // Only the parser takes from m_QueueRx, so a live one is asked to empty it through the drain
    // counter; with no parser running the queue is cleared here.
    if (m_transport != SetupTransport::Parallel && m_parser.joinable() && !m_hThreadEnded.IsSet()) {
        m_hDrained.Reset();
        ++m_nDrainRequest;
        // A value the parser is handing over belongs to the bytes thrown
        // away; it may be waiting for this very thread.
        m_cancel.Cancel();
        // The parser looks at the request at every poll; the limit only keeps
        // a parser that has stopped answering from holding the job for ever.
        WaitForEither(m_hDrained, m_hThreadEnded, kDrainWaitMs);
        m_cancel.Reset();
    } else if (m_transport != SetupTransport::Parallel) {
        m_QueueRx.Clear();
    }
    // The received flags are cleared after the drain, so the new read starts with every number
    // missing.
    ClearReceived();
}

int SetupSession::Get()
{
    // Leftovers from an earlier exchange go before any request, so each reply counted belongs to
    // this read.
    DiscardHeld();
    // The read opens before requests go out, so an early reply is not dropped by OnSetupValue.
    m_bReadOpen = true;
    int result = kSetupOk;
    switch (m_transport) {
    case SetupTransport::Parallel: result = GetOverParallel(); break;
    case SetupTransport::Ethernet: result = GetOverEthernet(); break;
    case SetupTransport::Port: result = GetOverPort(); break;
    }
    // A failed start closes the read, so replies still arriving are dropped.
    if (result != kSetupOk)
        EndRead();
    return result;
}

int SetupSession::GetOverPort()
{
    for (const int number : SerialGetOrder()) {
        // A stop between frames ends the read as stopped; a write shorter than its frame fails it.
        if (StopRequested())
            return kSetupStopped;
        const QByteArray frame = SetupRequestFrame(number);
        if (m_port.Write(frame.constData(), static_cast<int>(frame.size())) != frame.size())
            return kMsgReadFail;
    }
    // USB is read once here; further reads come from ReadMoreReplies while the caller waits.
    if (ClassifyPort(m_strPort) == PortKind::Usb)
        m_port.ReadUsb();
    return kSetupOk;
}

bool SetupSession::ReadMoreReplies()
{
    if (m_transport != SetupTransport::Port || ClassifyPort(m_strPort) != PortKind::Usb ||
        !m_port.m_bConnected)
        return false;
    m_port.ReadUsb();
    return true;
}

int SetupSession::GetOverEthernet()
{
    // With no connection nothing is written and the read loop is skipped, yet the pause runs and
    // the result is kSetupOk, leaving every number missing for ReadOutcome.
    const bool connected = EthOpen();
    if (connected) {
        for (const int number : EthernetGetOrder()) {
            if (StopRequested())
                break;
            const QByteArray frame = SetupRequestFrame(number);
            EthWrite(frame.constData(), static_cast<int>(frame.size()));
            // PauseMs here does not look at the stop; the loop's own check does.
            PauseMs(kEthRequestPauseMs);
        }
    }
    PauseUnlessStopped(kEthReadPauseMs);
    // The replies of all 17 requests are longer than one read: reading goes
    // on until each requested number has answered or the printer went quiet.
    std::set<int> waiting(EthernetGetOrder().begin(), EthernetGetOrder().end());
    // A second parser only counts which numbers answered; decoding and applying stay with the
    // parser thread, which reads the same bytes from m_QueueRx.
    SetupReplyParser counter;
    using SteadyClock = std::chrono::steady_clock;
    const auto start = SteadyClock::now();
    auto lastData = start;
    const auto quiet = std::chrono::milliseconds(PeriodMs(kEthQuietMs));
    const auto total = std::chrono::milliseconds(PeriodMs(kEthTotalMs));
    while (connected && !waiting.empty() && !StopRequested()) {
        unsigned char buffer[kEthReadSize];
        const int count = EthRead(buffer, kEthReadSize);
        const auto now = SteadyClock::now();
        if (count < 0)
            break;
        // Bytes beyond the queue's room are neither queued nor counted.
        for (int i = 0; i < count && m_QueueRx.Room() > 0; ++i) {
            m_QueueRx.PutByte(buffer[i]);
            SetupRecord record;
            if (counter.Feed(buffer[i], record) && IsReadableReply(record))
                waiting.erase(record.number);
        }
        if (count > 0)
            lastData = now;
        // A read ends when nothing came for the quiet limit or the whole read reached its total,
        // both scaled by the program's clock, even with numbers still waiting.
        if (now - lastData >= quiet || now - start >= total)
            break;
    }
    EthClose();
    return StopRequested() ? static_cast<int>(kSetupStopped) : static_cast<int>(kSetupOk);
}

bool SetupSession::WriteParallelRequests(bool onlyMissing)
{
    for (const int number : m_GetList) {
        // A repeat pass asks only for the numbers not yet answered.
        if (onlyMissing && m_abReceived[number])
            continue;
        // Nothing new goes out after a stop request.
        if (StopRequested())
            return false;
        const QByteArray frame = SetupRequestFrame(number);
        if (m_para.Write(frame.constData(), static_cast<int>(frame.size())) != frame.size())
            return false;
        // Each request is followed by a read request so that the receive thread collects its
        // answer.
        m_para.RequestRead();
    }
    return true;
}

int SetupSession::GetOverParallel()
{
    if (StopRequested())
        return kSetupStopped;
    // AsbOffFrame goes out before the requests on every read, not only at open.
    if (m_para.Write(AsbOffFrame().constData(), 3) != 3)
        return kMsgWriteToPortError;
    if (!WriteParallelRequests(false))
        return StopRequested() ? static_cast<int>(kSetupStopped)
                               : static_cast<int>(kMsgWriteToPortError);
    // The receive thread starts before the parser, and is stopped again if the parser cannot
    // start.
    if (!m_para.StartReceive())
        return kMsgReceiveThreadFailed;
    m_hStopEvent.Reset();
    m_hThreadEnded.Reset();
    if (!StartParser()) {
        m_para.StopReceive();
        return kMsgReceiveThreadFailed;
    }
    m_bParallelRead = true;
    // ParallelTimer counts from here: passes that brought no newly answered number, and how many
    // numbers had answered.
    m_nPassesWithoutReply = 0;
    m_nLastReceivedCount = 0;
    return kSetupOk;
}

ParallelTick SetupSession::ParallelTimer()
{
    // Bytes still waiting mean the parser is behind: another tick is asked for without counting a
    // pass.
    if (m_para.HasReceivedBytes())
        return ParallelTick::Again;
    int received = 0;
    for (const int number : m_GetList)
        received += m_abReceived[number] ? 1 : 0;
    const bool missing = received < static_cast<int>(m_GetList.size());
    if (missing) {
        // A pass that brought a new answer resets the count; otherwise each pass adds one, and
        // reaching kParallelPassesWithoutReply ends the read as GaveUp.
        if (received > m_nLastReceivedCount) {
            m_nLastReceivedCount = received;
            m_nPassesWithoutReply = 0;
        } else if (++m_nPassesWithoutReply >= kParallelPassesWithoutReply) {
            StopParser();
            m_para.StopReceive();
            m_bParallelRead = false;
            EndRead();
            return ParallelTick::GaveUp;
        }
        if (!WriteParallelRequests(true)) {
            StopParser();
            m_para.StopReceive();
            m_bParallelRead = false;
            EndRead();
            return ParallelTick::CmdFail;
        }
        return ParallelTick::Again;
    }
    // Every number answered: the threads stop first, then five zero bytes are written, their
    // result not looked at.
    StopParser();
    m_para.StopReceive();
    const char zeros[5] = {};
    m_para.Write(zeros, 5);
    m_bParallelRead = false;
    EndRead();
    return ParallelTick::Done;
}

int SetupSession::WriteOnTransport(const QByteArray &bytes)
{
    const int length = static_cast<int>(bytes.size());
    switch (m_transport) {
    case SetupTransport::Parallel: return m_para.Write(bytes.constData(), length);
    case SetupTransport::Ethernet: return EthWrite(bytes.constData(), length);
    case SetupTransport::Port: return m_port.Write(bytes.constData(), length);
    }
    // Reached only with a transport not listed above; nothing is written.
    return 0;
}

int SetupSession::Set(SetupValues &values, const QStringList &receiveBuffers, bool &stopBitsChanged,
                      bool *usbModeChanged)
{
    if (usbModeChanged)
        *usbModeChanged = false;
    // Empty values write nothing at all.
    if (values.IsEmpty())
        return kSetupNothing;
    // The margin is range-checked only when one is held.
    if (values.leftMargin && !IsLeftMarginInRange(*values.leftMargin))
        return kMsgValueRange512;
    // The frame always carries the margin and the code: without a value for
    // either, the printer would be given one nobody read or chose.
    if (!MissingForWrite(values).empty())
        return kSetupNoValue;
    if (!IsCustomizeCodeValid(values.customizeCode))
        return kSetupBadCode;

    const QByteArray in = SetupInFrame();
    const QByteArray out = SetupOutFrame();
    const WriteFrame frame = BuildWriteFrame(values, receiveBuffers);
    // The progress total counts all three frames before anything is written.
    m_nWritten = 0;
    m_nToWrite = in.size() + frame.bytes.size() + out.size();
    // Nothing is written after a stop request. Once "IN" went out the frame
    // and "OUT" follow it at once, while the printer takes them.
    if (StopRequested())
        return kSetupStopped;
    bool ethConnected = false;
    if (m_transport == SetupTransport::Ethernet) {
        ethConnected = EthOpen();
        // The connection opened here is closed on each failure that follows.
        if (!ethConnected || WriteCounted(in) != in.size()) {
            EthClose();
            return StopRequested() ? static_cast<int>(kSetupStopped)
                                   : static_cast<int>(kMsgWriteFail);
        }
    } else if (WriteCounted(in) != in.size()) {
        return StopRequested() ? static_cast<int>(kSetupStopped) : static_cast<int>(kMsgWriteFail);
    }

    // The warning is shown once: the caller's flag is cleared so the next Set does not show it
    // again.
    if (frame.hasStopBits && stopBitsChanged) {
        ShowMessage(MsgText(kMsgStopBitsWarning), MsgButtons::Ok, MsgIcon::None,
                    QStringLiteral("Notice"));
        stopBitsChanged = false;
    }
    const int writeFailed =
        StopRequested() ? static_cast<int>(kSetupStopped) : static_cast<int>(kMsgWriteFail);
    switch (m_transport) {
    case SetupTransport::Parallel:
        if (WriteCounted(frame.bytes) != frame.bytes.size() || WriteCounted(out) != out.size())
            return StopRequested() ? static_cast<int>(kSetupStopped) : writeFailed;
        // After the pause the parallel port is closed, opened again and sent AsbOffFrame, as at
        // open.
        if (!Pause(kParallelOutPauseMs))
            return kSetupStopped;
        m_para.Close();
        if (!m_para.Open(m_strPort) || m_para.Write(AsbOffFrame().constData(), 3) != 3)
            return kMsgWriteFail;
        break;
    case SetupTransport::Ethernet:
        if (WriteCounted(frame.bytes) != frame.bytes.size() || WriteCounted(out) != out.size()) {
            EthClose();
            return StopRequested() ? static_cast<int>(kSetupStopped) : writeFailed;
        }
        break;
    case SetupTransport::Port:
        if (WriteCounted(frame.bytes) != frame.bytes.size() || WriteCounted(out) != out.size())
            return StopRequested() ? static_cast<int>(kSetupStopped) : writeFailed;
        break;
    }

    // With the USB mode in the frame the transport is closed and kSetupOk returned with no
    // delivery check; the caller learns of it through usbModeChanged.
    if (frame.hasUsbMode) {
        if (usbModeChanged)
            *usbModeChanged = true;
        switch (m_transport) {
        case SetupTransport::Parallel:
            m_port.m_bConnected = 0;
            m_para.Close();
            break;
        case SetupTransport::Ethernet: EthClose(); break;
        case SetupTransport::Port:
            if (m_port.m_bConnected)
                m_port.Close();
            break;
        }
        return kSetupOk;
    }
    const qint64 written = in.size() + frame.bytes.size() + out.size();
    if (m_transport == SetupTransport::Ethernet) {
        // The connection this set opened is released once the printer has
        // taken the frame; it restarts on "OUT", so an acknowledgement of
        // every byte is all it can tell.
        int result = kSetupOk;
        if (ethConnected)
            result = NetworkDelivered(EthCloseUndelivered(), written);
        if (!Pause(kReconnectPauseMs))
            return kSetupStopped;
        return result;
    }
    // Only a port named exactly "USB" is closed, waited for and reopened here.
    if (m_strPort == QLatin1String("USB")) {
        if (m_port.m_bConnected)
            m_port.Close();
        if (!Pause(kReconnectPauseMs))
            return kSetupStopped;
        // The printer that comes back answers the check only when it took
        // the whole frame and restarted on "OUT".
        if (!ReopenUsb()) {
            if (StopRequested())
                return kSetupStopped;
            Delivery gone;
            gone.result = DeliveryResult::NoAnswer;
            // A printer that never came back is reported as giving no answer.
            return Unconfirmed(gone, written);
        }
        return ConfirmOnPort(written);
    }
    // Other ports of the CPorts transport end with kSetupOk unchecked.
    if (m_transport == SetupTransport::Port && ClassifyPort(m_strPort) == PortKind::Serial) {
        // What a restarting printer had queued behind "OUT" is lost: it is
        // asked once it is back.
        if (!Pause(kReconnectPauseMs))
            return kSetupStopped;
        return ConfirmOnPort(written);
    }
    return kSetupOk;
}

int SetupSession::Unconfirmed(const Delivery &delivery, qint64 written)
{
    // The failure text is kept for the owner; the result only says the delivery is unconfirmed.
    m_strDelivery = DeliveryFailureText(delivery, written);
    return kSetupUnconfirmed;
}

int SetupSession::NetworkDelivered(int undelivered, qint64 written)
{
    // No undelivered bytes means every byte was acknowledged.
    if (undelivered == 0)
        return kSetupOk;
    Delivery delivery;
    delivery.result = DeliveryResult::Undelivered;
    delivery.undelivered = undelivered;
    return Unconfirmed(delivery, written);
}

int SetupSession::ConfirmOnPort(qint64 written)
{
    // A closed port cannot answer, so the write is reported unconfirmed without asking.
    if (!m_port.m_bConnected) {
        Delivery gone;
        gone.result = DeliveryResult::NoAnswer;
        return Unconfirmed(gone, written);
    }
    // The answer is this job's: the receive thread, which hands the line's
    // bytes to the window, rests while the check is read from the line.
    const bool suspended = m_port.SuspendReceiveThread();
    const std::unique_ptr<PrinterLink> link = MakePrinterLink(m_port);
    const Delivery delivery = AwaitPrinterAnswer(*link);
    if (suspended)
        m_port.ResumeReceiveThread();
    // A stop while waiting for the answer is a stopped job, not an unconfirmed delivery.
    if (delivery.result == DeliveryResult::Stopped)
        return kSetupStopped;
    return delivery.Done() ? kSetupOk : Unconfirmed(delivery, written);
}

bool SetupSession::ReopenUsb()
{
    // Five attempts with shrinking pauses, 1500 ms of pauses in all; after the first failed open
    // the port is closed once.
    static const int pauses[] = {500, 400, 300, 200, 100};
    for (int attempt = 0; attempt < 5 && !StopRequested(); ++attempt) {
        if (m_port.Open()) {
            // The printer is back: its replies are decoded again.
            StartParser();
            return true;
        }
        // A stop during the pause ends the loop at its next test.
        Pause(pauses[attempt]);
        if (attempt == 0)
            m_port.Close();
    }
    return false;
}

int SetupSession::Test()
{
    const std::vector<QByteArray> pieces = TestPagePieces(m_bKorean);
    qint64 written = 0;
    for (const QByteArray &piece : pieces)
        written += piece.size();
    // The progress total is the sum of the page's pieces, set before any write.
    m_nWritten = 0;
    m_nToWrite = written;
    if (StopRequested())
        return kSetupStopped;
    if (m_transport == SetupTransport::Ethernet) {
        // A page that did not go out is not printed: a refused connection or
        // a write the printer did not take is a failed write, as on the
        // other ports.
        bool sent = EthOpen();
        for (const QByteArray &piece : pieces) {
            if (!sent)
                break;
            sent = WriteCounted(piece) == piece.size();
        }
        if (!sent) {
            EthClose();
            return StopRequested() ? static_cast<int>(kSetupStopped)
                                   : static_cast<int>(kMsgWriteFail);
        }
        // The page is the printer's once it answered the check after it and
        // acknowledged every byte.
        const std::unique_ptr<PrinterLink> link = MakePrinterLink(m_port);
        const Delivery answer = AwaitPrinterAnswer(*link);
        // The undelivered count is taken whatever the answer was, before the stop is looked at.
        const int undelivered = EthCloseUndelivered();
        if (answer.result == DeliveryResult::Stopped)
            return kSetupStopped;
        if (undelivered != 0)
            return NetworkDelivered(undelivered, written);
        if (!answer.Done())
            return Unconfirmed(answer, written);
    } else {
        for (const QByteArray &piece : pieces) {
            if (WriteCounted(piece) != piece.size())
                return StopRequested() ? static_cast<int>(kSetupStopped)
                                       : static_cast<int>(kMsgWriteFail);
        }
        // The parallel port writes the page with no delivery check.
        if (m_transport == SetupTransport::Port) {
            if (const int result = ConfirmOnPort(written); result != kSetupOk)
                return result;
        }
    }
    if (!Pause(kTestPauseMs))
        return kSetupStopped;
    return kSetupOk;
}

void SetupSession::FailedCleanup()
{
    // On the parallel port only the flag is cleared; m_para is left for Close.
    if (m_transport == SetupTransport::Parallel) {
        m_port.m_bConnected = 0;
        return;
    }
    if (m_port.m_bConnected)
        m_port.Close();
}

void SetupSession::Close()
{
    // The read closes and the parser stops before the port closes, so no thread is left reading
    // it.
    EndRead();
    StopParser();
    if (m_bParallelRead) {
        m_para.StopReceive();
        m_bParallelRead = false;
    }
    switch (m_transport) {
    case SetupTransport::Parallel:
        // A second Close, such as the destructor's after an explicit one, leaves the connection
        // flag alone.
        if (!m_bClosed)
            m_port.m_bConnected = 0;
        if (m_para.IsOpen())
            m_para.Close();
        break;
    case SetupTransport::Ethernet: break;
    case SetupTransport::Port:
        if (m_port.m_bConnected)
            m_port.Close();
        break;
    }
    // The notify object is cleared only while it is still this session's.
    if (m_port.m_hNotifyWnd == m_notify)
        m_port.m_hNotifyWnd = nullptr;
    m_bClosed = true;
}
