#pragma once

#include "core/Clock.h"
#include "tests/support/FakeDevices.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <thread>

class PrinterCore;

// Whether a fake printer answers the printer check 1D 49 01. A silent
// printer takes every byte and answers nothing, as one that is switched
// off halfway or has lost its way.
enum class CheckReply { Answer, Silent };

// Over the clock in use (a FakeClock, whose records stay complete): the wait
// for the printer's answer to the check is given real time, as the fake
// printers answer from threads of their own. The wait ends with the answer,
// so a printer that answers costs no more than its answer's trip.
class AnswerTimeClock final : public Clock {
public:
    AnswerTimeClock();
    ~AnswerTimeClock() override;
    AnswerTimeClock(const AnswerTimeClock &) = delete;
    AnswerTimeClock &operator=(const AnswerTimeClock &) = delete;

    void Pause(int ms) override { m_inner.Pause(ms); }
    int Period(int ms) override;
    QDateTime LocalNow() override { return m_inner.LocalNow(); }
    std::int64_t MonotonicNs() override { return m_inner.MonotonicNs(); }
    std::int64_t PauseFrom(std::int64_t fromNs, int ms) override
    {
        return m_inner.PauseFrom(fromNs, ms);
    }

private:
    Clock &m_inner;
};

// The PALDO-100 on USB (lp0 of 4F9C:3A0E in tree) whose device node is a
// pseudo-terminal: a thread reads what the PC writes, decodes it as the
// virtual printer does and answers each printer check with the model id.
class UsbTestPrinter {
public:
    explicit UsbTestPrinter(FakeDeviceTree &tree, CheckReply reply = CheckReply::Answer);
    ~UsbTestPrinter();
    UsbTestPrinter(const UsbTestPrinter &) = delete;
    UsbTestPrinter &operator=(const UsbTestPrinter &) = delete;

    // Every byte the PC sent since the start or Clear, up to the last one
    // written so far.
    QByteArray Received();
    void Clear();
    // Bytes the printer sends unasked (a status block); false unless they
    // wait at the PC's end when it returns.
    bool SendUnasked(const QByteArray &bytes);

private:
    void Serve();

    std::unique_ptr<PrinterCore> m_core;
    std::unique_ptr<AnswerTimeClock> m_clock;
    int m_master = -1;
    // The PC's end, held so that a job closing the port does not hang the
    // line up, and so that unasked bytes can be seen to have arrived.
    int m_slave = -1;
    int m_wake = -1;
    std::thread m_thread;
};

// The network printer on a loopback port, made the target of the network
// link: one connection after another, each read to its end and answered as
// the USB printer does.
class NetworkTestPrinter {
public:
    explicit NetworkTestPrinter(CheckReply reply = CheckReply::Answer);
    ~NetworkTestPrinter();
    NetworkTestPrinter(const NetworkTestPrinter &) = delete;
    NetworkTestPrinter &operator=(const NetworkTestPrinter &) = delete;

    // Every byte of the connections so far, once the last one has ended (a
    // job closes its connection before it returns).
    QByteArray Received();

private:
    void Serve();

    std::unique_ptr<PrinterCore> m_core;
    std::unique_ptr<AnswerTimeClock> m_clock;
    int m_listen = -1;
    int m_wake = -1;
    std::thread m_thread;
};
