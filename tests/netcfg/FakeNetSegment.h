#pragma once

#include "netcfg/protocol/Eth2Protocol.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// What answers on the network segment, each from a loopback address of its
// own (127.0.0.N, never an address of this machine's interfaces).
struct FarEnd {
    enum Kind {
        // Answers a search with its record, a set for its MAC with its
        // record, and takes that set's settings at the commit.
        Printer,
        // A printer that answers every set with its own record, whatever MAC
        // the set names; it takes only a set for its own MAC.
        LoosePrinter,
        // Another PC that searches whenever this PC sends a request; every
        // printer answers that search where this PC hears it too.
        ChattyPc,
        // Another PC that, whenever this PC sends a request, changes the
        // printer of mac: its set and commit reach this PC (and no printer).
        StrayRequester,
    };
    Kind kind;
    QString address;
    QString mac;
    QString ip; // a printer's IP address
};

// A printer record as a printer sends it: code 01, the far end's MAC and IP,
// subnet 255.255.255.0, gateway 192.168.1.1, port 6001, model PALDO-100.
Eth2NetRecord FarEndRecord(const FarEnd &end);

// A network segment on loopback: every request sent to 127.0.0.2 at port
// reaches each far end, which answers (from its address) to the requesting
// address at the same port, as a printer answers on port 2918. Printers keep
// their settings; tests ask what each holds.
class FakeNetSegment {
public:
    // listen: the address requests come to (Address() on loopback, 0.0.0.0
    // for broadcasts in a namespace).
    FakeNetSegment(quint16 port, const std::vector<FarEnd> &ends,
                   const QString &listen = Address());
    ~FakeNetSegment();
    FakeNetSegment(const FakeNetSegment &) = delete;
    FakeNetSegment &operator=(const FakeNetSegment &) = delete;

    static QString Address() { return QStringLiteral("127.0.0.2"); }
    bool Ok() const { return m_fd >= 0; }
    // The requests this PC sent, in order.
    std::vector<QByteArray> Requests() const;
    // The settings far end i holds now (a printer's).
    Eth2NetRecord Held(int i) const;

private:
    struct State {
        FarEnd end;
        Eth2NetRecord held;
        std::optional<Eth2NetRecord> pending;
    };
    void Run();
    // The datagrams the far ends send for one request, each with its sender.
    std::vector<std::pair<QString, QByteArray>> Answers(const QByteArray &request);

    quint16 m_port;
    int m_fd = -1;
    int m_wake[2] = {-1, -1};
    mutable std::mutex m_mutex;
    std::vector<State> m_states;
    std::vector<QByteArray> m_requests;
    std::thread m_thread;
};

// Two network namespaces of the test's own joined by a veth link, made in
// them (nothing is added to the machine's own namespace): the PC's, with
// pcAddress, and the far ends', with every one of farAddresses (both /24),
// loopbacks up, no default route. Deleted when the object goes.
class LinkedNamespaces {
public:
    LinkedNamespaces(const QString &pcAddress, const QStringList &farAddresses);
    ~LinkedNamespaces();
    LinkedNamespaces(const LinkedNamespaces &) = delete;
    LinkedNamespaces &operator=(const LinkedNamespaces &) = delete;

    // False where namespaces cannot be made or entered (not root, no
    // iproute2, a chroot); Why() tells the failing step.
    bool Ok() const { return m_why.isEmpty(); }
    QString Why() const { return m_why; }

    // Runs fn on a thread of its own inside the far ends' namespace and waits
    // for it: sockets (and threads) it makes stay there.
    bool InFar(const std::function<void()> &fn) const { return In(m_far, fn, false); }
    // Runs fn on a thread inside the PC's namespace, running the event loop
    // meanwhile (fn may show messages, which go through the main thread).
    bool InPc(const std::function<void()> &fn) const { return In(m_pc, fn, true); }

private:
    bool Ip(const QStringList &args);
    bool In(const QString &ns, const std::function<void()> &fn, bool pump) const;

    QString m_pc;
    QString m_far;
    QStringList m_made;
    QString m_why;
};
