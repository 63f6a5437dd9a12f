#pragma once

#include "core/SyncCall.h"
#include "ports/Delivery.h"
#include "ports/MyQueue.h"
#include "ports/ParaPortCtl.h"
#include "ports/Ports.h"
#include "usersetup/protocol/SetupProtocol.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

// Which carrier the user setup's bytes take: a parallel port goes through the
// setup's own CParaPortCtl (this job only), the network printer through
// ethlink, every other port through the CPorts object the job is given.
enum class SetupTransport { Parallel, Ethernet, Port };
SetupTransport ChooseSetupTransport(const QString &portName);

// The outcome of a sequence: 0 when it went through, else the catalogue
// message number the owner shows (kMsg...), or one of these.
enum SetupResult : int {
    kSetupOk = -1,
    kSetupGetCmdFail = -2, // a repeated request failed: "GetValueCmd Fail!"
    kSetupNothing = -3,    // nothing to do
    // Some of the numbers asked for did not answer (MissingReplies names
    // them); what did answer is applied, but it is not the whole setup.
    kSetupIncomplete = -4,
    // A setting every write frame carries (MissingForWrite) has no value:
    // nothing was sent.
    kSetupNoValue = -5,
    // Every byte went out, but the printer did not confirm that it has them
    // (DeliveryText says how).
    kSetupUnconfirmed = -6,
    // The customize code is not up to 8 hexadecimal digits: nothing was sent,
    // rather than 0 over the printer's code.
    kSetupBadCode = -7,
    // A stop request (StopFlag) ended the sequence; BytesWritten tells how
    // far a write came.
    kSetupStopped = -8,
};

// What the parallel-port read asks of its owner after a timer expiry.
enum class ParallelTick {
    Again,   // restart the timer with 2000 ms
    Done,    // every reply is in; the port's read is ended
    CmdFail, // a repeated request could not be written
    GaveUp,  // 15 passes brought no new reply
};

// The user setup's connection and protocol state, shared by the dialog and
// prtool-cli: the transport, the received-bytes queue, the reply parser thread
// (ThreadSetupReply) and the Get, Set and Test sequences. Decoded values reach
// the notify object as WM_USER+3 (wParam the setting number, lParam the value);
// its handler calls OnSetupValue. Bytes that reach the CPorts queue arrive as
// WM_USER+1 there; its handler calls OnPortData.
class SetupSession {
public:
    static constexpr int kParallelFirstWaitMs = 3000;
    static constexpr int kParallelRepeatMs = 2000;
    static constexpr int kParallelPassesWithoutReply = 15;

    SetupSession(CPorts &port, QObject *notify, bool korean);
    ~SetupSession();
    SetupSession(const SetupSession &) = delete;
    SetupSession &operator=(const SetupSession &) = delete;

    SetupTransport Transport() const { return m_transport; }
    const QString &PortName() const { return m_strPort; }

    // Opens the transport as the dialog does when it opens. kSetupOk, or the
    // message number; detail is the parallel port's error text for kMsgInitFail.
    int Open(QString *detail = nullptr);

    // Reads all values. What the port and the session hold from before (a
    // late answer to an earlier read, bytes of a cut record) is thrown away
    // first and the received flags are cleared, so that only answers to
    // this read's requests count. On the parallel port this only starts the
    // read; the owner calls ParallelTimer at each expiry of its timer (first
    // after kParallelFirstWaitMs).
    int Get();
    // The read is over: values that come after it are answers nobody waits
    // for and change nothing (the next read throws them away). ParallelTimer
    // ends the read itself when it stops asking.
    void EndRead() { m_bReadOpen = false; }
    ParallelTick ParallelTimer();
    // A USB printer's replies are read only when asked for: reads once more
    // (for a caller that waits for replies still missing). False on other ports.
    bool ReadMoreReplies();
    bool ParallelReadRunning() const { return m_bParallelRead; }

    // Writes the values ("IN", the frame, "OUT") and reconnects as the
    // printer restarts. stopBitsChanged is the dialog's change mark: when set
    // and the frame has the stop bits, catalogue message 54 is shown and the
    // mark cleared. usbModeChanged tells the owner the connection is gone.
    // kSetupNothing when no value is set, kMsgValueRange512 for a margin
    // outside 0..512, kSetupNoValue when the margin or the code has no value,
    // kSetupBadCode for a customize code that is not hexadecimal (all before
    // anything is sent); kMsgWriteFail when a byte did not go out, on the
    // network too (a connection that fails is a failed write).
    int Set(SetupValues &values, const QStringList &receiveBuffers, bool &stopBitsChanged,
            bool *usbModeChanged = nullptr);

    // Prints the test page. kMsgWriteFail when a piece did not go out.
    // Set and Test end with the delivery check of the port's kind: over the
    // network every byte acknowledged, on a serial line or USB printer an
    // answer to the printer check (after the restart that "OUT" brings);
    // kSetupUnconfirmed otherwise.
    int Test();
    // Why the last Set or Test ended with kSetupUnconfirmed.
    const QString &DeliveryText() const { return m_strDelivery; }
    // Bytes the last Set or Test wrote, and how many it had to write.
    qint64 BytesWritten() const { return m_nWritten; }
    qint64 BytesToWrite() const { return m_nToWrite; }
    // The USB printer of the session went away (unplugged, switched off).
    bool PortDisconnected() const;
    // Ends a read that is still waiting for answers (a stop request, a
    // printer that went away): on the parallel port its receive thread and
    // the parser end too.
    void AbandonRead();

    // The pauses of Set and Test (the printer's restart, the test page) go
    // through hook when one is given, else they block: a window passes one
    // that keeps itself answering while the time passes. The hook must pass
    // the time through the program's clock.
    void SetPauseHook(std::function<void(int ms)> hook) { m_pauseHook = std::move(hook); }

    // The clean-up after a failed sequence: the port is closed (the parallel
    // port only loses its connected mark).
    void FailedCleanup();
    // EXIT and the window's destruction: ends the parser thread and releases
    // the port; harmless when repeated.
    void Close();

    // WM_USER+1: moves the port's received bytes into the setup queue.
    void OnPortData();
    // WM_USER+3: marks the number received and applies the value, while a
    // read is open; false when the value came outside one and was dropped.
    bool OnSetupValue(qintptr wParam, qintptr lParam, SetupValues &values, int model);
    // How many values OnSetupValue applied since the session began.
    int ValuesApplied() const { return m_nApplied; }

    // Which numbers have been applied since the flags were last cleared.
    bool Received(int number) const { return m_abReceived[number & 0xFF]; }
    void ClearReceived();
    // The numbers a get asks for on this transport.
    const std::vector<int> &RequestedNumbers() const;
    // The numbers asked for whose value has not arrived since the flags were
    // last cleared, in the order they are asked for.
    std::vector<int> MissingReplies() const;
    // What a read that has ended comes to: kSetupOk when every number asked
    // for answered, kMsgReadFail when none did, else kSetupIncomplete.
    int ReadOutcome() const;

    // Ethernet get: how long the program keeps reading after the requests.
    static constexpr int kEthQuietMs = 500;
    static constexpr int kEthTotalMs = 3000;

    // For the owner's wait cursor and Get Value rule.
    CParaPortCtl &ParallelPort() { return m_para; }

private:
    friend int ThreadSetupReply(SetupSession *session);

    bool StartParser();
    void StopParser();
    // Throws away what the port, the received-bytes queue and the parser
    // hold, and clears the received flags.
    void DiscardHeld();
    bool ParserShouldRun() const;
    bool ParserTakeByte(unsigned char &byte);
    int GetOverPort();
    int GetOverEthernet();
    int GetOverParallel();
    bool WriteParallelRequests(bool onlyMissing);
    int WriteOnTransport(const QByteArray &bytes);
    // True when the printer came back.
    bool ReopenUsb();
    int ConfirmOnPort(qint64 written);
    int NetworkDelivered(int undelivered, qint64 written);
    int Unconfirmed(const Delivery &delivery, qint64 written);
    // false when a stop request ended the pause.
    bool Pause(int ms);
    // Writes bytes of a Set or Test, counting them.
    int WriteCounted(const QByteArray &bytes);

    CPorts &m_port;
    QPointer<QObject> m_notify;
    bool m_bKorean;
    QString m_strPort;
    SetupTransport m_transport;
    CParaPortCtl m_para;
    MyQueue m_QueueRx;
    std::array<std::atomic<bool>, 256> m_abReceived{};
    std::vector<int> m_GetList;
    ManualEvent m_hStopEvent;
    // The parser's end and its answer to a discard are waited for together.
    std::shared_ptr<EventGroup> m_pParserEvents = std::make_shared<EventGroup>();
    ManualEvent m_hThreadEnded{m_pParserEvents};
    ManualEvent m_hDrained{m_pParserEvents};
    // Raised by each read; the parser empties the queue and starts a new
    // record when it sees it change, then sets m_hDrained.
    std::atomic<unsigned> m_nDrainRequest{0};
    // The request a parser starting now has nothing to do for.
    unsigned m_nParserStartRequest = 0;
    int m_nApplied = 0;
    std::atomic<bool> m_bStopParser{false};
    CancelToken m_cancel;
    std::thread m_parser;
    // The seven 15-byte text buffers (118, 242, 243, 245, 246, 249, 250).
    std::array<QByteArray, 256> m_buffers;
    bool m_bParallelRead = false;
    bool m_bReadOpen = false;
    int m_nPassesWithoutReply = 0;
    int m_nLastReceivedCount = 0;
    bool m_bClosed = false;
    std::function<void(int)> m_pauseHook;
    QString m_strDelivery;
    qint64 m_nWritten = 0;
    qint64 m_nToWrite = 0;
};

// The parser thread: decodes the replies and sends WM_USER+3 for each value.
int ThreadSetupReply(SetupSession *session);
