#pragma once

#include "tests/support/FakeDevices.h"
#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QEvent>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <termios.h>

// A pseudo-terminal pair whose master plays the printer. The slave side is
// put in raw mode at once (through the master) so that bytes pass unchanged
// whoever opens it.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    int Master() const { return m_master; }
    QString SlavePath() const { return m_slavePath; }
    void WriteMaster(const QByteArray &bytes);
    // Reads until count bytes came or nothing more arrives for waitMs.
    QByteArray ReadMaster(int count, int waitMs = 2000);
    // Everything the master can read now.
    QByteArray DrainMaster();
    void CloseMaster();
    // The slave's settings as the printer's side sees them.
    termios SlaveSettings() const;

private:
    int m_master = -1;
    QString m_slavePath;
};

// A window that receives the port's notifications.
class NotifySink : public QObject {
public:
    std::atomic<int> m_nNotified{0};
    std::atomic<bool> m_bOnOwnThread{true};
    std::function<void()> m_onNotify;

protected:
    bool event(QEvent *event) override;
};

// Runs the event loop until done() holds or waitMs passed; returns done().

// Number of open descriptors of the process.
int OpenDescriptorCount();

// The error log of the test's working directory, and one entry as the log
// writes it at FakeClock's default time.
QByteArray LogText();
// The time moves on with the fake clock's pauses.
QByteArray LogEntry(const QByteArray &message, const QByteArray &time = "09:05:03");

#include "core/MsgLog.h"
#include "ports/Ports.h"

#include <gtest/gtest.h>

// Every port test runs in its own working directory with the error log open
// there, the fake clock and recorded message boxes.
class PortTest : public ::testing::Test {
protected:
    PortTest() { g_MsgLog.Open(QStringLiteral("error.log")); }
    ~PortTest() override
    {
        g_MsgLog.Close();
        SetFileNamePrompt(nullptr);
    }

    ScopedWorkDir m_workDir;
    FakeClock m_clock;
    MessageRecorder m_messages;
};

// A clock that does not pause but keeps wait limits real (up to 5 s), for a
// write that must still be waiting when the printer goes away, or whose time
// another part of the test keeps.
class RealPeriodClock final : public Clock {
public:
    RealPeriodClock() : m_previous(&TheClock()) { SetClock(this); }
    ~RealPeriodClock() override { SetClock(m_previous); }
    RealPeriodClock(const RealPeriodClock &) = delete;
    RealPeriodClock &operator=(const RealPeriodClock &) = delete;
    void Pause(int) override {}
    int Period(int ms) override { return std::min(ms, 5000); }
    QDateTime LocalNow() override { return m_previous->LocalNow(); }

private:
    Clock *m_previous;
};

inline void SetLine(CPorts &port, std::uint32_t baud, int dataBits, int parity, int stopBits,
                    int flow)
{
    port.m_dwBaudRate = baud;
    port.m_nDataBits = dataBits;
    port.m_nParity = parity;
    port.m_nStopBits = stopBits;
    port.m_nFlowCtrl = flow;
}
