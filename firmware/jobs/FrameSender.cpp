#include "firmware/jobs/FrameSender.h"

#include "core/Clock.h"
#include "core/MsgCatalog.h"
#include "core/MsgNumbers.h"
#include "core/UserPrompts.h"
#include "firmware/jobs/FirmwareFile.h"
#include "ports/PortKind.h"
#include "ports/Ports.h"
#include "ports/SerialLine.h"
#include "ports/Transport.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include <poll.h>
#include <termios.h>

namespace {

// The printer's buffer gets a moment after each write: a count to 65,535.
void CountingPause()
{
    for (volatile int i = 0; i < 65535;)
        i = i + 1;
}

// The longest single wait for a serial line, so that a stop request is seen.
constexpr int kSerialLookMs = 100;
// How often a serial write looks whether its bytes have left the driver.
constexpr int kQueueLookMs = 2;
// How often a network send looks for a stop request while a write or the
// close waits for the printer.
constexpr int kStopLookMs = 20;

} // namespace

int FrameProgressRange(int frameLength)
{
    return frameLength + kFrameAnimationSpan;
}

int FrameProgressPercent(int value, int frameLength)
{
    return static_cast<int>(static_cast<long long>(value) * 100 / FrameProgressRange(frameLength));
}

QString FrameProgressTitle(const QString &title, int value, int frameLength)
{
    return title + QString::asprintf(" - %d %%", FrameProgressPercent(value, frameLength));
}

QString FrameStopQuestion()
{
    return QCoreApplication::translate(
        "FrameSender", "Stop the firmware update?\n"
                       "The printer may not start until the update is run to its end.");
}

QString FrameStoppedText(const FrameSender &sender)
{
    if (sender.BytesOut() <= 0)
        return QCoreApplication::translate("FrameSender",
                                           "The firmware update was stopped before any byte "
                                           "went out.\nThe printer's flash is as it was.");
    if (sender.Animating())
        return QCoreApplication::translate(
                   "FrameSender",
                   "The firmware update was stopped after all %1 bytes went out, while the "
                   "printer writes its flash.\nDo not switch the printer off before it beeps; "
                   "if it does not start, run the update again to its end.")
            .arg(sender.FrameLength());
    return QCoreApplication::translate(
               "FrameSender",
               "The firmware update was stopped after %1 of %2 bytes went out.\nThe printer "
               "holds a cut frame and may not start: run the update again to its end before "
               "switching the printer off.")
        .arg(sender.BytesOut())
        .arg(sender.FrameLength());
}

QString FramePortKindName(PortKind kind)
{
    switch (kind) {
    case PortKind::Serial: return QCoreApplication::translate("FrameSender", "serial port");
    case PortKind::Usb: return QCoreApplication::translate("FrameSender", "USB printer");
    case PortKind::Parallel: return QCoreApplication::translate("FrameSender", "parallel port");
    case PortKind::File: return QCoreApplication::translate("FrameSender", "file");
    case PortKind::Ethernet: return QCoreApplication::translate("FrameSender", "network");
    case PortKind::Invalid: break;
    }
    return QString();
}

QString FrameDisconnectedText(const FrameSender &sender)
{
    return QCoreApplication::translate(
               "FrameSender",
               "The USB printer was disconnected after %1 of %2 bytes of the firmware update "
               "went out.\nConnect it again and run the update again to its end before "
               "switching the printer off.")
        .arg(sender.BytesOut())
        .arg(sender.FrameLength());
}

QString FrameUndeliveredText(const FrameSender &sender)
{
    if (sender.Undelivered() < 0)
        return QCoreApplication::translate(
            "FrameSender",
            "The printer did not confirm that it received the firmware update.\nRun the update "
            "again to its end before switching the printer off.");
    return QCoreApplication::translate(
               "FrameSender",
               "The firmware update did not reach the printer: %1 of %2 bytes were never taken "
               "by it.\nRun the update again to its end before switching the printer off.")
        .arg(sender.Undelivered())
        .arg(sender.FrameLength());
}

FrameSender::FrameSender(QByteArray frame, FrameSendHooks hooks)
    : m_frame(std::move(frame)), m_hooks(std::move(hooks))
{}

void FrameSender::Progress(int value)
{
    if (m_hooks.progress)
        m_hooks.progress(value);
}

void FrameSender::Message(const QString &text)
{
    ShowMessage(text, MsgButtons::Ok, MsgIcon::None, QString(), m_hooks.cancel);
}

bool FrameSender::Animate(int steps, int stride, int offset)
{
    // 2 x frame length / 20,480 ms a step: about 1 s (16 steps) or 15 s
    // (256 steps) for the program area, while the printer writes its flash.
    const int stepMs = 2 * FrameLength() / kFrameAnimationSpan;
    m_bAnimating = true;
    for (int k = 0; k < steps; ++k) {
        if (Stopping())
            return false;
        PauseMs(stepMs);
        Progress(m_nPosition + 1 + k * stride + offset);
    }
    // A stop asked for during the last step is a stop too: the completion is
    // never told to a user who chose to stop.
    return !Stopping();
}

FrameSendResult FrameSender::SendNetwork(PrinterLink &link)
{
    if (!link.Open()) {
        Message(MsgText(kMsgPrinterCheck));
        link.Close();
        return FrameSendResult::Failed;
    }
    // A write or close that waits for a printer which stopped taking bytes
    // must not keep a stop request waiting: a watcher gives the link up.
    std::atomic<bool> sending{true};
    std::thread watcher([this, &link, &sending] {
        while (sending.load()) {
            if (Stopping()) {
                link.Abort();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kStopLookMs));
        }
    });
    const FrameSendResult result = SendNetworkFrame(link);
    sending = false;
    watcher.join();
    if (result == FrameSendResult::Done) {
        Message(MsgText(kMsgUpdateComplete));
        Progress(0);
    }
    return result;
}

FrameSendResult FrameSender::SendNetworkFrame(PrinterLink &link)
{
    const int length = FrameLength();
    while (m_nPosition < length) {
        if (Stopping()) {
            link.Close();
            return FrameSendResult::Stopped;
        }
        const int chunk = std::min(kFrameNetChunk, length - m_nPosition);
        const int written = link.Write(m_frame.constData() + m_nPosition, chunk);
        m_nBytesOut += std::max(0, written);
        // A write that did not take the whole chunk would leave a hole in
        // the printer's flash: it counts as a broken connection.
        if (written < chunk) {
            link.Close();
            if (Stopping())
                return FrameSendResult::Stopped;
            Message(QString::fromLatin1(kTextNetworkError));
            return FrameSendResult::Failed;
        }
        m_nPosition += chunk;
        m_nByteCount += chunk;
        Progress(m_nPosition);
        CountingPause();
    }
    if (m_hooks.byteCount)
        m_hooks.byteCount(m_nByteCount);
    // 256 steps, i = 1, 81, ..., 20,401, shown 4,096 further on.
    if (!Animate(256, 80, kFrameNetChunk)) {
        link.Close();
        return FrameSendResult::Stopped;
    }
    // Written is not delivered: the update is complete only when the printer
    // acknowledged the frame to its last byte.
    m_nUndelivered = link.CloseDelivered();
    if (Stopping())
        return FrameSendResult::Stopped;
    if (m_nUndelivered != 0) {
        Message(FrameUndeliveredText(*this));
        return FrameSendResult::Failed;
    }
    return FrameSendResult::Done;
}

int FrameSender::WriteSerialChunk(int fd, const unsigned char *data, int length, LineIo &io)
{
    using std::chrono::milliseconds;
    auto lastProgress = io.Now();
    // The limit is one of the job's waits: a test clock shortens it.
    const milliseconds limit(PeriodMs(kSerialStallMs));
    const auto stalled = [&]() { return io.Now() - lastProgress >= limit; };
    int accepted = 0;
    while (accepted < length) {
        if (Stopping())
            return 2;
        const ssize_t n = io.Write(fd, data + accepted, static_cast<size_t>(length - accepted));
        if (n > 0) {
            accepted += static_cast<int>(n);
            m_nBytesOut += static_cast<int>(n);
            lastProgress = io.Now();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (stalled())
                return 1;
            short revents = 0;
            const int ready = io.WaitWritable(fd, kSerialLookMs, &revents);
            if (ready < 0 && errno != EINTR)
                return 1;
            if (ready > 0 && (revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 &&
                (revents & POLLOUT) == 0)
                return 1;
            continue;
        }
        // A result that reports an error ends the write as a stall does.
        return 1;
    }
    // The write is complete when its bytes have left the driver; a queue that
    // does not shrink for the stall time is a printer that holds them back.
    int lastQueued = -1;
    for (;;) {
        const int queued = io.QueuedOutput(fd);
        if (queued <= 0)
            return 0;
        if (lastQueued < 0 || queued < lastQueued) {
            lastQueued = queued;
            lastProgress = io.Now();
        }
        if (stalled())
            return 1;
        if (Stopping())
            return 2;
        io.Sleep(std::max(1, PeriodMs(kQueueLookMs)));
    }
}

FrameSendResult FrameSender::SendPort(CPorts &port, PortKind kind, LineIo &io)
{
    if (port.m_hComm == -1) {
        Message(MsgText(kMsgPortNotOpened));
        return FrameSendResult::Failed;
    }
    const int length = FrameLength();
    const auto *bytes = reinterpret_cast<const unsigned char *>(m_frame.constData());
    const bool serial = kind == PortKind::Serial;
    while (m_nPosition < length) {
        const int chunk = std::min(kFramePortChunk, length - m_nPosition);
        if (serial) {
            const int status = WriteSerialChunk(port.m_hComm, bytes + m_nPosition, chunk, io);
            if (status != 0) {
                // What is still queued must never reach the printer later.
                DiscardQueuedOutput(port.m_hComm, io);
                port.Close();
                if (status == 2)
                    return FrameSendResult::Stopped;
                Message(MsgText(kMsgPrinterNotReady) + QStringLiteral(" (") +
                        FramePortKindName(kind) + QLatin1Char(')'));
                return FrameSendResult::PrinterNotReady;
            }
            // The position moves by a whole chunk, also after the last,
            // shorter one.
            m_nPosition += kFramePortChunk;
        } else {
            if (Stopping()) {
                port.Close();
                return FrameSendResult::Stopped;
            }
            int written = 0;
            int error = 0;
            if (kind == PortKind::Usb || kind == PortKind::Parallel) {
                // A printer that stops taking bytes must neither hang the job
                // nor keep a stop request waiting.
                const LineWrite w = WriteUntilStalled(
                    port.m_hComm, bytes + m_nPosition, chunk, PeriodMs(kSerialStallMs),
                    [this] { return Stopping(); }, io);
                written = w.accepted;
                error = w.error;
            } else {
                errno = 0;
                written = port.Write(bytes + m_nPosition, chunk);
                error = errno;
            }
            m_nBytesOut += std::max(0, written);
            if (written != chunk) {
                port.Close();
                if (error == ECANCELED)
                    return FrameSendResult::Stopped;
                if (error == ETIMEDOUT) {
                    Message(MsgText(kMsgPrinterNotReady) + QStringLiteral(" (") +
                            FramePortKindName(kind) + QLatin1Char(')'));
                    return FrameSendResult::PrinterNotReady;
                }
                // A USB printer that went away is told as such, with what it
                // was left with; a write error names the port it came from.
                if (kind == PortKind::Usb && IsDisconnectionError(error)) {
                    Message(FrameDisconnectedText(*this));
                    return FrameSendResult::Failed;
                }
                if (kind == PortKind::Usb)
                    Message(QCoreApplication::translate("FrameSender", "USB Write Error[%1]")
                                .arg(error));
                else if (kind == PortKind::Parallel)
                    Message(
                        QString::asprintf(MsgText(kMsgLptWriteError).toUtf8().constData(), error));
                else
                    Message(QCoreApplication::translate("FrameSender", "File Write Error[%1]")
                                .arg(error));
                return FrameSendResult::Failed;
            }
            m_nPosition += chunk;
            CountingPause();
        }
        m_nByteCount += chunk;
        Progress(m_nPosition);
    }
    if (m_hooks.byteCount)
        m_hooks.byteCount(m_nByteCount);
    // Every chunk has left the driver; what may still be on its way through
    // an adapter or a pseudo-terminal must not be thrown away, so only the
    // pending input is discarded.
    if (kind == PortKind::Serial)
        (void)::tcflush(port.m_hComm, TCIFLUSH);
    port.Close();
    // 16 steps, i = 1, 1,281, ..., 19,201.
    if (!Animate(16, 1280, 0))
        return FrameSendResult::Stopped;
    Message(MsgText(kMsgUpdateComplete));
    Progress(0);
    return FrameSendResult::Done;
}
