#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A UDP socket bound to address:port on loopback that plays one or more
// printers: for every datagram it receives it records it and sends back what
// answer() gives, each to the sender's address at the same port. It stands in
// for the printers' side while the exchange blocks the test's thread.
class UdpFakePrinter {
public:
    using Answer = std::function<std::vector<QByteArray>(const QByteArray &request)>;

    UdpFakePrinter(const QString &address, quint16 port, Answer answer);
    ~UdpFakePrinter();
    UdpFakePrinter(const UdpFakePrinter &) = delete;
    UdpFakePrinter &operator=(const UdpFakePrinter &) = delete;

    bool Ok() const { return m_fd >= 0; }
    std::vector<QByteArray> Requests() const;

private:
    void Run();

    int m_fd = -1;
    int m_wake[2] = {-1, -1};
    quint16 m_port;
    Answer m_answer;
    mutable std::mutex m_mutex;
    std::vector<QByteArray> m_requests;
    std::thread m_thread;
};

// A UDP port that is free on loopback right now.
quint16 FreeUdpPort();

// Sends one datagram from address (bound, any port) to 127.0.0.1:port.
bool SendDatagramFrom(const QString &address, quint16 port, const QByteArray &bytes);

// The calling thread in a network namespace of its own, where no interface is
// up (not even the loopback), for the lifetime of the object; the thread's
// namespace before comes back when it goes. Sockets made meanwhile stay in it.
class ScopedEmptyNetwork {
public:
    ScopedEmptyNetwork();
    ~ScopedEmptyNetwork();
    ScopedEmptyNetwork(const ScopedEmptyNetwork &) = delete;
    ScopedEmptyNetwork &operator=(const ScopedEmptyNetwork &) = delete;
    // False where namespaces cannot be made (not root).
    bool Ok() const { return m_ok; }

private:
    int m_old = -1;
    bool m_ok = false;
};
