#pragma once

#include "ports/PortKind.h"

#include <QByteArray>
#include <QString>

#include <functional>

class CancelToken;
class CPorts;
class LineIo;
class PrinterLink;

// Bytes per write: the network takes 4,096, the local ports 2,048.
constexpr int kFrameNetChunk = 4096;
constexpr int kFramePortChunk = 2048;
// The span of the progress that the waiting animation covers after the frame.
constexpr int kFrameAnimationSpan = 20480;
// A write that makes no progress for this long has failed (a serial line,
// a USB printer or a parallel port that stopped taking bytes).
constexpr int kSerialStallMs = 30000;

// The progress bar's range for a frame, and the percentage its title shows.
int FrameProgressRange(int frameLength);
int FrameProgressPercent(int value, int frameLength);
// The window title during a download: the title and " - %d %%".
QString FrameProgressTitle(const QString &title, int value, int frameLength);

enum class FrameSendResult {
    Done,
    Failed,          // a message told why
    PrinterNotReady, // the serial write stalled or failed (catalogue message 32)
    Stopped,         // the owner asked to stop; nothing was shown
};

struct FrameSendHooks {
    // The bar's value; the title follows it.
    std::function<void(int value)> progress;
    // The bytes that went out, once the frame is through.
    std::function<void(int count)> byteCount;
    // Asked between writes and between the animation's steps.
    std::function<bool()> stop;
    // Releases a worker waiting on a message box when the owner goes away.
    CancelToken *cancel = nullptr;
};

// Sends one download frame and runs the waiting animation after it. The
// printer does not answer: the update is complete when the last byte is out
// and the animation has run (catalogue message 34). Every failure is shown
// with its message. The link or port is closed on every path out.
class FrameSender {
public:
    FrameSender(QByteArray frame, FrameSendHooks hooks);

    // The network printer: 4,096-byte writes, then 256 animation steps, then
    // the close, which must find every byte acknowledged by the printer
    // (else Failed, with FrameUndeliveredText). Runs on any thread; a stop
    // request also ends a write or close that waits for the printer.
    FrameSendResult SendNetwork(PrinterLink &link);
    // An opened port (serial, USB printer, parallel, file): 2,048-byte
    // writes, then 16 animation steps. A device that takes no byte for
    // kSerialStallMs ends the job (catalogue message 32); a stop request
    // ends a blocked write within a moment. On a serial line each write is
    // complete when its bytes have left the driver. kind is the kind of the
    // port name chosen (a print-to-file port takes its output file's name
    // when it opens).
    FrameSendResult SendPort(CPorts &port, PortKind kind, LineIo &io);

    int Position() const { return m_nPosition; }
    int ByteCount() const { return m_nByteCount; }
    // Bytes the port or the link took, a chunk cut short included.
    int BytesOut() const { return m_nBytesOut; }
    // The whole frame went out and the waiting animation runs (or ran).
    bool Animating() const { return m_bAnimating; }
    int FrameLength() const { return static_cast<int>(m_frame.size()); }
    // Bytes of the frame the network printer never acknowledged (-1: the
    // system could not tell); 0 until the close.
    int Undelivered() const { return m_nUndelivered; }

private:
    FrameSendResult SendNetworkFrame(PrinterLink &link);
    bool Stopping() const { return m_hooks.stop && m_hooks.stop(); }
    void Progress(int value);
    void Message(const QString &text);
    // One serial chunk until it has left the driver; 0 done, 1 stalled or
    // failed, 2 stopped.
    int WriteSerialChunk(int fd, const unsigned char *data, int length, LineIo &io);
    bool Animate(int steps, int stride, int offset);

    QByteArray m_frame;
    FrameSendHooks m_hooks;
    int m_nPosition = 0;
    int m_nByteCount = 0;
    int m_nBytesOut = 0;
    bool m_bAnimating = false;
    int m_nUndelivered = 0;
};

// The question EXIT asks while a download runs, and what the printer may
// hold after a download stopped part way, in the user's language.
QString FrameStopQuestion();
QString FrameStoppedText(const FrameSender &sender);
// The kind of port a download used, as its messages name it.
QString FramePortKindName(PortKind kind);
// A USB printer that went away during the frame, and what it was left with.
QString FrameDisconnectedText(const FrameSender &sender);
// What the printer missed of a network download it did not acknowledge.
QString FrameUndeliveredText(const FrameSender &sender);
