#pragma once

#include "netcfg/protocol/Eth2Protocol.h"
#include "tests/ports/PortTestSupport.h"

#include <QByteArray>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// Answers what the printer is sent, on the master side of a pseudo-terminal
// that stands for a USB printer node: for each request (the bytes since the
// last answer) the answer, escaped as a USB printer escapes 00 and 1B.
class FakeUsbPrinter {
public:
    // nullopt: not a whole request yet.
    using Answer = std::function<std::optional<QByteArray>(const QByteArray &request)>;

    FakeUsbPrinter(PtyPair &pty, Answer answer);
    ~FakeUsbPrinter();
    FakeUsbPrinter(const FakeUsbPrinter &) = delete;
    FakeUsbPrinter &operator=(const FakeUsbPrinter &) = delete;

    QByteArray Received() const;

private:
    void Run();

    PtyPair &m_pty;
    Answer m_answer;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    QByteArray m_received;
    std::thread m_thread;
};

// An automatic status block as a printer with automatic status on sends it:
// paper present, cover closed, no error.
QByteArray AutoStatusBlock();

// A printer with a network interface on the USB cable: it answers the
// firmware query with its version and the settings query with its record,
// and keeps the settings of a record written to it after 08 04 32 23.
class UsbNetPrinter {
public:
    struct Behaviour {
        QByteArray version = "1.11";
        // Sent on its own after every 1B 40 and before every answer
        // (automatic status on); empty: off.
        QByteArray status;
        bool answersSettings = true;
        bool ethernet = true; // false: FF in bytes 4 to 7 of its record
    };

    UsbNetPrinter(PtyPair &pty, const Eth2NetRecord &settings, Behaviour behaviour);

    QByteArray Received() const { return m_printer.Received(); }
    // Its settings now: those it started with, or the last record written.
    Eth2NetRecord Held() const;
    // The records written to it.
    int Writes() const;
    // Its answer to the settings query, status blocks aside.
    QByteArray Record() const;

private:
    std::optional<QByteArray> Answer(const QByteArray &request);

    Behaviour m_behaviour;
    mutable std::mutex m_mutex;
    Eth2NetRecord m_held;
    int m_writes = 0;
    FakeUsbPrinter m_printer; // last: its thread uses the members above
};
