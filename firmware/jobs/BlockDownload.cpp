#include "firmware/jobs/BlockDownload.h"

#include "core/Clock.h"
#include "core/MsgCatalog.h"
#include "core/MsgNumbers.h"
#include "core/StopFlag.h"
#include "core/UserPrompts.h"
#include "ports/Ports.h"
#include "ports/SerialLine.h"

#include <QCoreApplication>

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

namespace {

// How often the queue is looked at while late replies are awaited: a stop
// request is seen well within a second.
constexpr int kLateReplyLookMs = 20;

} // namespace

QString BlockStallQuestion(BlockStall stall)
{
    if (stall == BlockStall::Silent)
        return QCoreApplication::translate("BlockDownload",
                                           "The printer has not answered for 10 seconds.\n"
                                           "Send the block again? (No stops the download.)");
    return QCoreApplication::translate("BlockDownload",
                                       "The printer refused the block 10 times in a row.\n"
                                       "Send the block again? (No stops the download.)");
}

QString NoReplyPortText()
{
    return QCoreApplication::translate("BlockDownload",
                                       "The printer's answers cannot come back on this port.\n"
                                       "Choose a serial port, a parallel port or FILE.");
}

bool BlockDownloadPortAllowed(PortKind kind)
{
    return kind == PortKind::Serial || kind == PortKind::Parallel || kind == PortKind::File;
}

QString BlockStopQuestion()
{
    return QCoreApplication::translate(
        "BlockDownload", "Stop the firmware update?\n"
                         "The printer may not start until the update is run to its end.");
}

QString BlockStoppedText(const BlockDownload &download)
{
    const QString area = QString::fromLatin1(download.Sequence().Area().word);
    return QCoreApplication::translate(
               "BlockDownload",
               "The firmware update was stopped after the printer erased its %1 area; %2 of %3 "
               "blocks were written.\nThe printer may not start: run the update again to its "
               "end before switching the printer off.")
        .arg(area)
        .arg(download.BlocksAcknowledged())
        .arg(download.Sequence().DataBlockCount());
}

QString BlockMismatchText(const BlockArea &area)
{
    return QCoreApplication::translate(
               "BlockDownload",
               "The printer's answers did not match the blocks sent, so its %1 area may not hold "
               "what was sent.\nThe printer may not start: run the update again to its end "
               "before switching the printer off.")
        .arg(QString::fromLatin1(area.word));
}

BlockDownload::BlockDownload(CPorts &port, PortKind portKind, const BlockArea &area,
                             QByteArray image, Hooks hooks)
    : m_port(port), m_seq(area, std::move(image)), m_hooks(std::move(hooks)),
      m_bReplies(portKind == PortKind::Serial), m_kind(portKind)
{}

void BlockDownload::Pause(int ms)
{
    if (m_hooks.pause)
        m_hooks.pause(ms);
    else
        PauseMs(ms);
}

void BlockDownload::Wait(int ms)
{
    if (m_hooks.wait)
        m_hooks.wait(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(PeriodMs(ms)));
}

bool BlockDownload::Stopping() const
{
    const bool asked = (m_hooks.stop && m_hooks.stop()) || StopRequested();
    return asked || m_state != State::Waiting;
}

void BlockDownload::DiscardReplies()
{
    // Only the consumer's side moves: the receive thread may be queueing.
    while (!m_port.m_QueueRead.IsEmpty())
        (void)m_port.m_QueueRead.GetByte();
    m_parser.Clear();
}

bool BlockDownload::TakeStrayReplies()
{
    const int count = m_port.m_QueueRead.GetSize();
    for (int i = 0; i < count; ++i) {
        if (m_parser.Feed(m_port.m_QueueRead.GetByte()) != PrinterReply::None) {
            ++m_nExchanges;
            Mismatch();
            return true;
        }
    }
    return false;
}

bool BlockDownload::SendCurrent(Earlier earlier)
{
    if (m_hooks.progress)
        m_hooks.progress(m_seq.Address());
    const QByteArray &block = m_seq.Current();
    if (m_bReplies) {
        // The protocol has no sequence numbers: what came before this block
        // goes out cannot be its answer.
        if (earlier == Earlier::Discard)
            DiscardReplies();
        else if (TakeStrayReplies())
            return false;
        m_parser.Clear();
        (void)m_port.Write(block.constData(), static_cast<int>(block.size()));
        ++m_nSent;
        ++m_nExchanges;
        m_bInFlight = true;
        return true;
    }
    int written = 0;
    int error = 0;
    if (m_kind == PortKind::Parallel && m_port.m_hComm > 0) {
        // A printer that stops taking bytes ends the download, and a stop
        // request is seen while the block waits to go out.
        const LineWrite w = WriteUntilStalled(
            m_port.m_hComm, reinterpret_cast<const unsigned char *>(block.constData()),
            static_cast<int>(block.size()), PeriodMs(kDeviceStallMs),
            [this] { return Stopping(); });
        written = w.accepted;
        error = w.error;
    } else {
        written = m_port.Write(block.constData(), static_cast<int>(block.size()));
    }
    ++m_nSent;
    // Where no reply comes, a block that did not go out whole ends the
    // download: the stream would not be the image any more.
    if (written != block.size()) {
        if (m_state != State::Waiting || error == ECANCELED) {
            // Stopped on request, while the block waited to go out.
            if (m_state == State::Waiting)
                Stop();
            return false;
        }
        m_port.Close();
        m_state = State::Failed;
        ShowMessage(MsgText(kMsgWriteToPortError));
        return false;
    }
    // Nothing acknowledges a block here: it counts as written once out.
    if (!m_seq.IsErase())
        ++m_nAcked;
    Pause(kBlindBlockPauseMs);
    if (m_state == State::Waiting && Stopping())
        Stop();
    return m_state == State::Waiting;
}

bool BlockDownload::SendNextData()
{
    m_seq.Next();
    m_nNakRun = 0;
    if (m_hooks.title)
        m_hooks.title(
            QString::asprintf("Writing...(%lX)", static_cast<unsigned long>(m_seq.Address())));
    return SendCurrent(Earlier::Account);
}

BlockDownload::State BlockDownload::Start()
{
    m_bStarting = true;
    if (m_hooks.title)
        m_hooks.title(QStringLiteral("Erasing..."));
    // What the port held before the download is no answer to it.
    if (!SendCurrent(Earlier::Discard)) {
        m_bStarting = false;
        return m_state;
    }
    const int step = m_seq.Area().eraseStepMs;
    for (int dots = 4; dots <= 9 && m_state == State::Waiting; ++dots) {
        Pause(step);
        if (m_state == State::Waiting && Stopping())
            Stop();
        if (m_state == State::Waiting && m_hooks.title)
            m_hooks.title(QStringLiteral("Erasing") + QString(dots, QLatin1Char('.')));
    }
    m_bStarting = false;
    if (m_bReplies || m_state != State::Waiting)
        return m_state;
    while (!m_seq.AtEnd()) {
        if (!SendNextData())
            return m_state;
    }
    return Finish();
}

BlockDownload::State BlockDownload::OnReplies()
{
    if (m_state != State::Waiting || Holding())
        return m_state;
    PrinterReply answer = PrinterReply::None;
    const int count = m_port.m_QueueRead.GetSize();
    for (int i = 0; i < count; ++i) {
        const PrinterReply reply = m_parser.Feed(m_port.m_QueueRead.GetByte());
        if (reply == PrinterReply::None)
            continue;
        ++m_nExchanges;
        // Both came before the next block went out: one of them answers a
        // block that had its answer already.
        if (!m_bInFlight || answer != PrinterReply::None)
            return Mismatch();
        answer = reply;
    }
    if (answer == PrinterReply::None)
        return m_state;
    m_bInFlight = false;
    if (answer == PrinterReply::Ack) {
        if (m_seq.IsErase())
            m_bEraseAcked = true;
        else
            ++m_nAcked;
        if (m_seq.AtEnd())
            return AwaitLateReplies();
        SendNextData();
        return m_state;
    }
    if (++m_nNakRun >= kNakLimit && Ask(BlockStall::Refused) != State::Waiting)
        return m_state;
    SendCurrent(Earlier::Account);
    return m_state;
}

BlockDownload::State BlockDownload::OnSilence()
{
    if (m_state != State::Waiting || Holding())
        return m_state;
    // The send given up may still be answered before the new one goes out;
    // one answering after it stays one reply too many and shows at the end.
    if (Ask(BlockStall::Silent) == State::Waiting)
        SendCurrent(Earlier::Discard);
    return m_state;
}

BlockDownload::State BlockDownload::AwaitLateReplies()
{
    // Only here can a reply that was one too many still show: every block
    // had its answer, so whatever comes now answers a block already
    // answered, and so may an answer taken before.
    m_bQuiet = true;
    using SteadyClock = std::chrono::steady_clock;
    const auto end = SteadyClock::now() + std::chrono::milliseconds(PeriodMs(kLateReplyQuietMs));
    for (;;) {
        const bool over = SteadyClock::now() >= end;
        if (TakeStrayReplies() || Stopping())
            break;
        if (over) {
            m_bQuiet = false;
            return Finish();
        }
        Wait(kLateReplyLookMs);
    }
    m_bQuiet = false;
    if (m_state == State::Waiting)
        Stop();
    return m_state;
}

BlockDownload::State BlockDownload::Ask(BlockStall stall)
{
    m_bAsking = true;
    const bool resend = m_hooks.askResend && m_hooks.askResend(stall);
    m_bAsking = false;
    // Stopped from elsewhere while the question was open.
    if (m_state != State::Waiting)
        return m_state;
    if (resend) {
        m_nNakRun = 0;
        return m_state;
    }
    return Stop();
}

BlockDownload::State BlockDownload::Abort()
{
    if (m_state == State::Waiting)
        Stop();
    return m_state;
}

BlockDownload::State BlockDownload::Finish()
{
    m_port.Close();
    DiscardReplies();
    m_state = State::Finished;
    ShowMessage(MsgText(kMsgCompleted));
    return m_state;
}

BlockDownload::State BlockDownload::Mismatch()
{
    m_port.Close();
    DiscardReplies();
    m_bMismatch = true;
    m_state = State::Failed;
    ShowMessage(BlockMismatchText(m_seq.Area()), MsgButtons::Ok, MsgIcon::Warning);
    return m_state;
}

BlockDownload::State BlockDownload::Stop()
{
    m_port.Close();
    // Answers still queued belong to this download only.
    DiscardReplies();
    m_state = State::Stopped;
    return m_state;
}
