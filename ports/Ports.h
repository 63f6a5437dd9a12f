#pragma once

#include "ports/MyQueue.h"
#include "ports/PortKind.h"
#include "core/SyncCall.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <thread>

// How a read-back of a USB printer's answer runs: how many reads of how many
// bytes, how many of them may wait for the printer (100 ms each; -1: every
// read may), which window message tells of the bytes, and whether a full
// receive queue is reported to the user.
struct UsbReadBack {
    int passes = 4;
    int blockSize = 256;
    int waitLimit = -1;
    // kMsgPortData after every read that got bytes; any other message once,
    // at the end, when the receive queue holds bytes.
    int message = kMsgPortData;
    bool reportProblems = true;
};

// One connection to a printer on a serial port, a USB printer port, a
// parallel port (written as a file) or a print-to-file output.
//
// Handles are file descriptors: m_hComm is -1 before the first open, 0 after
// Close, and the descriptor while open (descriptors 0..2 are never kept).
// m_hUsbRead is 0 after construction and -1 after ReadUsb. A copy holds
// duplicates of the open descriptors and no receive thread.
class CPorts {
public:
    // queueSize: the receive queue's size (the USB port library's is larger).
    explicit CPorts(std::uint32_t queueSize = MyQueue::kSize);
    virtual ~CPorts();
    CPorts(const CPorts &other);
    CPorts &operator=(const CPorts &other);

    // 1 on success, 0 on failure (the reason is in the error log).
    int Open();
    // 0 when the port was never opened, else 1.
    int Close();
    // Bytes written; 0 on failure.
    int Write(const void *data, int length);
    // Bytes taken from the serial driver, at most size.
    int ReadBlock(unsigned char *buffer, int size);
    // Reads the replies of a USB printer into m_QueueRead.
    int ReadUsb();
    // The same, as plan says; 0 when no handle to read from could be had.
    int ReadUsbBack(const UsbReadBack &plan);
    // Takes the bytes the printer sends, at most size, waiting up to waitMs
    // (a real period) for the first: from the receive queue while a receive
    // thread fills it, else from the port itself (a USB printer's as it sends
    // them, escapes included). 0 when nothing came or the port cannot answer
    // (parallel, file).
    int ReadReply(unsigned char *buffer, int size, int waitMs);
    // Throws away what the printer has sent so far, so that the next reply
    // read belongs to a request made after this call.
    void DiscardInput();
    // Ends the receive thread of an open serial line for a while, so that a
    // reply is read from the line itself and reaches no window; false when
    // none runs. ResumeReceiveThread starts it again.
    bool SuspendReceiveThread();
    void ResumeReceiveThread();
    // Opens the first USB printer whose hardware id starts with one of the
    // prefixes, tried in order (null ends the list early).
    int OpenUsbByIds(std::span<const char *const> prefixes);
    // A USB printer of this open went away (unplugged, switched off): a
    // write or a read found the device gone. Cleared by the next open.
    bool Disconnected() const { return m_bGone; }
    // Adds the names of the system's serial (or parallel) ports to list;
    // returns how many were added.
    int EnumPorts(bool bParallel, QStringList &list);

    int m_hUsbRead = 0;
    int m_nStopBits = 0;
    std::uint32_t m_dwThreadID = 0;
    char m_szDevicePath[1024] = {};
    // The job code the function menu chose; the port itself does not read it.
    std::uint8_t m_byJob = 0;
    // A serial open starts the receive thread (ThreadWatchComm): set by a job
    // that reads the printer's replies.
    bool m_bReceiveThread = false;
    QPointer<QObject> m_hNotifyWnd;
    MyQueue m_QueueRead;
    std::atomic<int> m_bConnected{0};
    std::atomic<int> m_bThreadAlive{0};
    int m_nModel = 0;
    int m_hComm = -1;
    int m_nFlowCtrl = -1;
    int m_nDataBits = -1;
    int m_nParity = -1;
    QString m_strPort;
    std::uint32_t m_dwBaudRate = 0xFFFFFFFFu;

private:
    friend void ThreadWatchComm(CPorts *port);
    struct WatchThread;

    int OpenSerial(const QString &path);
    int OpenParallel(const QString &path);
    int OpenFile();
    int OpenUsb();
    bool StartWatchThread();
    void StopWatchThread();
    // Stops the receive thread and closes a handle that is still open; the
    // object is then closed (handle 0).
    void ReleaseHandle();
    void Opened(int fd);
    int WriteDevice(const unsigned char *data, int length);
    int WriteOutputFile(const unsigned char *data, int length);
    int ReadUsbPass(unsigned char *buffer, int size, int *waitsLeft);
    void CopyFrom(const CPorts &other);

    std::unique_ptr<WatchThread> m_pWatch;
    // The kind of the port the handle was opened as.
    PortKind m_openKind = PortKind::Invalid;
    bool m_bGone = false;
    // A write of this open found its printer not taking bytes (30 s, or the
    // stop's grace): later writes do not wait for it again.
    bool m_bStalled = false;
};

// Whether an error of a USB printer's descriptor (or of opening its device
// node) means that the printer is no longer there.
bool IsDisconnectionError(int error);

// The receive thread of a serial port: queues what arrives and notifies
// m_hNotifyWnd with WM_USER + 1.
void ThreadWatchComm(CPorts *port);

// The process-wide connection.
extern CPorts g_Port;
inline QString &g_strPort = g_Port.m_strPort;
inline int &g_nModel = g_Port.m_nModel;

// USB discovery over sysfs. A hardware id is "USB\VID_xxxx&PID_yyyy" made from
// the device's idVendor and idProduct; prefixes compare over their length
// with the id in upper case.
// Opens the first usblp printer whose id starts with prefix; -1 on failure.
// Copies its device node path into devicePath (1,024 bytes).
int OpenUsbPrinter(const char *hardwareIdPrefix, char *devicePath);
// Number of present usblp printers whose id starts with prefix, -1 for none.
int CountUsbPrinters(const char *hardwareIdPrefix);
// The tty of a USB virtual serial port of such a device, or empty.
QString FindUsbSerialPort(const char *hardwareIdPrefix);
// The first device served by the USB serial driver has an id with the prefix.
bool IsUsbSerialDevice(const char *hardwareIdPrefix);
