#include "firmware/jobs/BlockDownload.h"

#include "core/Clock.h"
#include "core/MsgCatalog.h"
#include "core/MsgNumbers.h"
#include "core/UserPrompts.h"
#include "ports/Ports.h"

#include <QCoreApplication>

#include <utility>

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

BlockDownload::BlockDownload(CPorts &port, PortKind portKind, const BlockArea &area,
                             QByteArray image, Hooks hooks)
    : m_port(port), m_seq(area, std::move(image)), m_hooks(std::move(hooks)),
      m_bReplies(portKind == PortKind::Serial)
{}

bool BlockDownload::SendCurrent()
{
    if (m_hooks.progress)
        m_hooks.progress(m_seq.Address());
    const QByteArray &block = m_seq.Current();
    const int written = m_port.Write(block.constData(), static_cast<int>(block.size()));
    ++m_nSent;
    if (m_bReplies) {
        // The printer's reply tells whether the block arrived whole.
        m_parser.Clear();
        return true;
    }
    // Where no reply comes, a block that did not go out whole ends the
    // download: the stream would not be the image any more.
    if (written != block.size()) {
        m_port.Close();
        m_state = State::Failed;
        ShowMessage(MsgText(kMsgWriteToPortError));
        return false;
    }
    PauseMs(kBlindBlockPauseMs);
    return true;
}

bool BlockDownload::SendNextData()
{
    m_seq.Next();
    m_nNakRun = 0;
    if (m_hooks.title)
        m_hooks.title(
            QString::asprintf("Writing...(%lX)", static_cast<unsigned long>(m_seq.Address())));
    return SendCurrent();
}

BlockDownload::State BlockDownload::Start()
{
    if (m_hooks.title)
        m_hooks.title(QStringLiteral("Erasing..."));
    if (!SendCurrent())
        return m_state;
    const int step = m_seq.Area().eraseStepMs;
    for (int dots = 4; dots <= 9; ++dots) {
        PauseMs(step);
        if (m_hooks.title)
            m_hooks.title(QStringLiteral("Erasing") + QString(dots, QLatin1Char('.')));
    }
    if (m_bReplies)
        return m_state;
    while (!m_seq.AtEnd()) {
        if (!SendNextData())
            return m_state;
    }
    return Finish();
}

BlockDownload::State BlockDownload::OnReplies()
{
    if (m_state != State::Waiting)
        return m_state;
    const int count = m_port.m_QueueRead.GetSize();
    for (int i = 0; i < count && m_state == State::Waiting; ++i) {
        switch (m_parser.Feed(m_port.m_QueueRead.GetByte())) {
        case PrinterReply::Ack:
            if (m_seq.AtEnd())
                return Finish();
            SendNextData();
            break;
        case PrinterReply::Nak:
            if (++m_nNakRun >= kNakLimit && Ask(BlockStall::Refused) != State::Waiting)
                return m_state;
            SendCurrent();
            break;
        case PrinterReply::None: break;
        }
    }
    return m_state;
}

BlockDownload::State BlockDownload::OnSilence()
{
    if (m_state != State::Waiting)
        return m_state;
    if (Ask(BlockStall::Silent) == State::Waiting)
        SendCurrent();
    return m_state;
}

BlockDownload::State BlockDownload::Ask(BlockStall stall)
{
    if (m_hooks.askResend && m_hooks.askResend(stall)) {
        m_nNakRun = 0;
        return m_state;
    }
    return Stop();
}

BlockDownload::State BlockDownload::Finish()
{
    m_port.Close();
    m_state = State::Finished;
    ShowMessage(MsgText(kMsgCompleted));
    return m_state;
}

BlockDownload::State BlockDownload::Stop()
{
    m_port.Close();
    m_state = State::Stopped;
    return m_state;
}
