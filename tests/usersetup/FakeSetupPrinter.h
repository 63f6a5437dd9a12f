#pragma once

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <mutex>
#include <thread>

// The printer's side of the setup protocol over a descriptor (a
// pseudo-terminal master or a connected socket): it answers each request
// (function 6) with the record of its value, each printer check (GS I 1) with
// its model id, takes the values of a write frame when "OUT" ends it (and
// answers with them from then on), and records everything it gets.
class FakeSetupPrinter {
public:
    struct Options {
        // A status block goes out before every reply.
        bool statusBlocks = false;
        // ESC-escape the replies as a USB printer does.
        bool usbEscapes = false;
        // Numbers that are answered only from their nth request on (1 = first).
        std::map<int, int> answerFrom;
        // A pause before each reply goes out.
        int replyDelayMs = 0;
        // Numbers whose record is cut: the header, the number, the separator
        // and the first character of the value go out, the rest never does.
        std::set<int> cutRecords;
        // The answer to each printer check; empty for a printer that never
        // gives one. 0x20 is the id a PALDO-100 gives.
        QByteArray checkAnswer = QByteArray(1, '\x20');
        // Sent as soon as the printer is there, unasked: input that a job
        // finds waiting and that answers nothing it sent.
        QByteArray unasked;
        // The answers are made when asked for but held back, with the values
        // of that moment, until ReleaseHeld: a printer that answers late.
        bool holdReplies = false;
    };

    FakeSetupPrinter(int fd, std::map<int, QByteArray> values, Options options);
    FakeSetupPrinter(int fd, std::map<int, QByteArray> values)
        : FakeSetupPrinter(fd, std::move(values), Options())
    {}
    ~FakeSetupPrinter();

    QByteArray Received() const;
    int Requests(int number) const;
    // The reply text the printer holds for a setting: what it would answer.
    QByteArray Holds(int number) const;
    std::map<int, QByteArray> Values() const;
    // What it answers from now on (a setting left out is not answered).
    void SetValues(std::map<int, QByteArray> values);
    // Sends the answers held back so far and answers at once from then on;
    // returns how many bytes went out.
    int ReleaseHeld();

private:
    void Run();
    void Handle(QByteArray &pending);
    void Answer(int number);
    void Command(const QByteArray &payload);
    void Send(const QByteArray &bytes);

    int m_fd;
    std::map<int, QByteArray> m_values;
    Options m_options;
    mutable std::mutex m_mutex;
    std::mutex m_sendMutex;
    bool m_bHolding = false;
    QByteArray m_held;
    std::map<int, std::uint32_t> m_staged;
    QByteArray m_received;
    std::map<int, int> m_requests;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

// A loopback TCP server whose connections each get a FakeSetupPrinter; the
// records of every connection are kept in order.
class FakeSetupServer {
public:
    explicit FakeSetupServer(std::map<int, QByteArray> values,
                             FakeSetupPrinter::Options options = {}, int acceptLimit = 0);
    // acceptLimit: after that many connections (0: no limit) the server
    // stops listening, so that every later connection is refused.
    ~FakeSetupServer();
    int Port() const { return m_port; }
    QByteArray Received() const;
    int Connections() const { return m_nConnections; }
    // What the printers of later connections answer; a connection that
    // ended leaves what its printer took.
    void SetValues(std::map<int, QByteArray> values);
    QByteArray Holds(int number) const;

private:
    int m_listen = -1;
    int m_port = 0;
    std::map<int, QByteArray> m_values;
    FakeSetupPrinter::Options m_options;
    int m_nAcceptLimit = 0;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nConnections{0};
    mutable std::mutex m_mutex;
    QByteArray m_received;
    std::thread m_thread;
};

// The values a printer in its factory state reports.
std::map<int, QByteArray> SampleSetupValues();
