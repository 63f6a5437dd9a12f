#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <sys/types.h>
#include <termios.h>

// The line settings of a serial port as the connection dialog gives them.
struct SerialLine {
    std::uint32_t baudRate = 0;
    int dataBits = 8;
    int parity = 0;   // 0 none, 1 odd, 2 even
    int stopBits = 0; // 0 one, 1 one and a half, 2 two
    int flowCtrl = 3; // 1 hardware, 2 software, 3 none
};

// What to do with DTR and RTS after the settings are applied.
enum class ModemLines { Keep, Raise, Drop };

// The termios speed of a standard baud rate; false for any other rate.
bool SerialSpeed(std::uint32_t baudRate, speed_t *speed);

// Turns the driver's current settings into raw mode with the given line
// settings. Returns 0, or EINVAL when the line cannot take a value (an
// unknown baud rate, data bits, parity or stop-bit code); then the settings
// are left half made and must not be applied.
int MakeSerialTermios(termios &settings, const SerialLine &line);

ModemLines ModemLinesFor(int flowCtrl);

// The system calls a write to a device line makes, and the time it is
// measured in: the real ones unless a test installed others (a
// pseudo-terminal never shows a transmitter that the printer holds back).
class LineIo {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~LineIo() = default;
    // write(2) on a descriptor opened non-blocking.
    virtual ssize_t Write(int fd, const void *data, size_t size);
    // Waits for room to write as poll(2) does, at most ms (-1: no limit):
    // above 0 with revents set, 0 on time-out, -1 with errno.
    virtual int WaitWritable(int fd, int ms, short *revents);
    // Bytes the driver took that have not left it yet; 0 when the line
    // cannot tell.
    virtual int QueuedOutput(int fd);
    // Throws away what the driver still holds for output.
    virtual void DiscardOutput(int fd);
    virtual TimePoint Now();
    // Sleeps between two looks at the output queue.
    virtual void Sleep(int ms);
};

// The calls in use; the real ones unless a test installed others.
LineIo &TheLineIo();
// Installs calls; nullptr restores the real ones. The caller keeps ownership.
void SetLineIo(LineIo *io);

struct LineWrite {
    int accepted = 0; // bytes the driver took
    int sent = 0;     // bytes counted as written
    int error = 0;    // errno of the call that failed, 0 when none did
};

// Writes to a descriptor opened non-blocking. Without a deadline it waits as
// long as the device needs and counts what the driver took. With one (a
// serial line, whose printer may hold bytes back) a byte counts only when it
// has left the driver by then: a UART or USB serial driver takes about 4 KB
// while CTS is low or XOFF holds it. What is still queued when the deadline
// passes, or when a write fails, is thrown away, so that it never reaches the
// printer later and closing the line does not wait for it.
//
// After a stop request (StopFlag) the write, and the wait for the queue, go
// on only while the line makes progress: no byte taken or sent for
// StopGraceMs ends it as at the deadline, with error ECANCELED.
LineWrite WriteLine(int fd, const unsigned char *data, int length,
                    std::optional<LineIo::TimePoint> deadline, LineIo &io = TheLineIo());

// Throws away whatever is still queued for output, so that closing the line
// does not wait for a transmitter the printer holds back.
void DiscardQueuedOutput(int fd, LineIo &io = TheLineIo());

// A USB printer or a parallel port that takes no byte for this long has
// stopped taking them: its write ends. A safety limit of the port, measured
// in real time (a job that has a wait limit of its own passes that).
constexpr int kDeviceStallMs = 30000;
// The longest single wait of a device write, so that a stop request is seen
// well within a second.
constexpr int kDeviceLookMs = 100;

// Writes to a device opened non-blocking that has no output queue to watch
// (a USB printer, a parallel port). The write ends when every byte was taken,
// when the device took nothing for stallMs (error ETIMEDOUT), when
// stop() says so (looked at between waits of at most kDeviceLookMs; error
// ECANCELED), after a stop request (StopFlag) once the device has taken
// nothing for StopGraceMs (error ECANCELED), or on a failure (its errno).
// accepted and sent are the bytes the device took.
LineWrite WriteUntilStalled(int fd, const unsigned char *data, int length, int stallMs,
                            const std::function<bool()> &stop, LineIo &io = TheLineIo());
