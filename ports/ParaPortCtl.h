#pragma once

#include "ports/MyQueue.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

// The lock and wake-up that events waited on together share.
struct EventGroup {
    std::mutex mutex;
    std::condition_variable cond;
};

// A manual-reset event: Set wakes every waiter and stays set until Reset.
// Events of one group can be waited on together (WaitForEither).
class ManualEvent {
public:
    ManualEvent() : m_pGroup(std::make_shared<EventGroup>()) {}
    explicit ManualEvent(std::shared_ptr<EventGroup> group) : m_pGroup(std::move(group)) {}
    void Set();
    void Reset();
    bool IsSet() const;
    // Waits until set; false when waitMs (>= 0) passed first; -1 waits without limit.
    bool Wait(int waitMs = -1) const;

private:
    friend int WaitForEither(const ManualEvent &, const ManualEvent &, int);
    std::shared_ptr<EventGroup> m_pGroup;
    bool m_bSet = false;
};

// Waits until either event of one group is set and returns which: 0 for
// first, 1 for second (first wins when both are set), -1 when waitMs passed.
int WaitForEither(const ManualEvent &first, const ManualEvent &second, int waitMs = -1);

// A printer on a parallel port in both directions: commands are written, and on
// request a receive thread of its own reads the printer's replies into a ring.
// Automatic status blocks (four bytes the printer sends unasked) are taken out
// of the stream and kept as the latest status.
//
// On Linux every read waits at most 1 s, so Close and StopReceive always
// return; m_bWin9xTimeouts is never set.
class CParaPortCtl {
public:
    static constexpr int kReadChunk = 512;
    static constexpr int kWriteWaitMs = 5000;
    static constexpr int kReadWaitMs = 1000;
    // The longest single wait of a read or write, so that a stop is seen.
    static constexpr int kLookMs = 100;

    CParaPortCtl();
    virtual ~CParaPortCtl();
    CParaPortCtl(const CParaPortCtl &) = delete;
    CParaPortCtl &operator=(const CParaPortCtl &) = delete;

    // "LPTn" is /dev/lp(n-1); a device path is opened as it is. Exclusive.
    int Open(const QString &portName);
    int Close();
    int Write(const void *data, int length);
    int Read(void *buffer, int size);
    int StartReceive();
    int StopReceive();
    int RequestRead();
    unsigned char GetByte(int &status);
    QString GetLastErrorText() const;

    // Whether the receive thread has queued bytes not yet taken.
    bool HasReceivedBytes() const { return !m_RecvRing.IsEmpty(); }
    bool IsOpen() const { return m_bOpen != 0; }

private:
    std::shared_ptr<EventGroup> m_pWakeGroup = std::make_shared<EventGroup>();

public:
    ManualEvent m_hEnded;
    std::uint32_t m_dwRecvThreadID = 0;
    int m_hPort = -1;
    QString m_strLastError;
    std::uint32_t m_dwLastError = 0;
    bool m_hRecvThread = false;
    int m_bWin9xTimeouts = 0;
    unsigned char m_byStatus[4] = {};
    std::atomic<int> m_bOpen{0};
    ManualEvent m_hReadRequest{m_pWakeGroup};
    MyQueue m_RecvRing;
    ManualEvent m_hStop{m_pWakeGroup};

private:
    void ReceiveThread();
    // Waits at most waitMs for bytes; 0 when none came.
    int ReadWaiting(void *buffer, int size, int waitMs);
    // Ends the receive thread and joins it when one was started.
    void EndThread();

    std::thread m_thread;
    mutable std::mutex m_errorMutex;
};

// Whether the four bytes form an automatic status block.
bool IsAutoStatusBlock(const unsigned char *bytes);
