#pragma once

#include "netcfg/protocol/Eth2Protocol.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Where the exchanges send and listen. The defaults are the printers' own:
// requests to the limited broadcast address, port 2918 both ways.
// PRTOOL_NETCFG_BROADCAST and PRTOOL_NETCFG_PORT change them (tests point them
// at loopback or a network namespace of their own; scripts/run at the
// virtual printer).
struct Eth2NetSettings {
    QString broadcastAddress = QStringLiteral("255.255.255.255");
    quint16 port = 2918;
    // A datagram from one of these is the PC's own and is never a printer's
    // answer. Empty: every IPv4 address of this machine's interfaces.
    QStringList ownAddresses;
    // Listening ends this long after the last datagram...
    int receiveTimeoutMs = 1000;
    // ...or this long after it began, so stray datagrams cannot stall it.
    int listenLimitMs = 10000;
    // A search lists no more printers than this.
    int maxPrinters = 255;
    // A change reads at most this many datagrams for the printer's answer.
    int maxChangeReplies = 254;

    static Eth2NetSettings FromEnvironment();
};

// Every IPv4 address of this machine's interfaces, as dotted text.
QStringList Eth2_OwnAddresses();

// A set-up step of an exchange that failed; the exchange goes on after it.
enum class Eth2SetupFailure { SendSocket, BroadcastOption, ListenSocket, Bind, Timeout };

// An IPv4 interface a broadcast can leave by: up, broadcast-capable, not the
// loopback. One entry per interface (its first address).
struct Eth2Interface {
    QString name;
    unsigned index = 0;
    QString address;
};
std::vector<Eth2Interface> Eth2_BroadcastInterfaces();

// Where one request went. To the limited broadcast address a request leaves
// by every broadcast interface in turn (the system would send it by the
// default route's interface only, or refuse it without a default route);
// another address gets one plain send.
struct Eth2SendResult {
    QStringList sentOn;  // the interfaces (or the address) it left by
    QStringList refused; // "name: reason" for each send the system refused
    bool Sent() const { return !sentOn.isEmpty(); }
    // Why it left by none: the refusals, or that there was nothing to send by.
    QString Reason() const;
};

// One printer that answered a search, and the address it answered from.
struct Eth2Answer {
    Eth2NetRecord record;
    QString sender;
};

struct Eth2SearchResult {
    Eth2SendResult request;
    int found = 0;                    // printers reported
    std::vector<Eth2Answer> printers; // those reported, in arrival order
    // A stop request (StopFlag) ended the search early: nothing was sent
    // after it.
    bool stopped = false;
    // The MAC addresses (as the Mac Address column shows them) that more
    // than one printer answered with: a change for one of them would reach
    // every such printer.
    QStringList SharedMacs() const;
};

// The search: broadcasts the request and reports each printer that answers,
// in arrival order, until no datagram came for a second (or the listening
// limit passed, or the printer limit was reached). Datagrams that are not
// printer records (requests of other PCs included), and those of the PC's own
// addresses, are skipped, and so is an answer that repeats one already
// reported from the same address. A request that left by no interface is not
// listened for: request.Sent() tells it from a search nobody answered.
Eth2SearchResult Eth2_Search(const Eth2NetSettings &settings,
                             const std::function<void(const Eth2NetRecord &)> &onPrinter,
                             const std::function<void(Eth2SetupFailure)> &onFailure = {});

// What a change did: the printer's settings changed only when its set record
// was answered and the commit left the machine.
struct Eth2ChangeResult {
    Eth2SendResult set;
    bool answered = false;
    Eth2SendResult commit;
    // A stop request came before the commit: none was sent (nor the set,
    // when it came first), so the printer keeps its settings.
    bool stopped = false;
    bool Confirmed() const { return !stopped && set.Sent() && answered && commit.Sent(); }
};

// The change: its sockets are made before the user confirms (Prepare), the
// exchange runs only after Yes (Change), and the sockets close either way.
class Eth2ChangeExchange {
public:
    explicit Eth2ChangeExchange(Eth2NetSettings settings);
    ~Eth2ChangeExchange();
    Eth2ChangeExchange(const Eth2ChangeExchange &) = delete;
    Eth2ChangeExchange &operator=(const Eth2ChangeExchange &) = delete;

    void Prepare(const std::function<void(Eth2SetupFailure)> &onFailure = {});
    // Sends the record with code 02, waits for the printer's answer (a
    // record from another host that carries the record's MAC; no wait when
    // the record left by no interface), then sends it with code 04 in every
    // case.
    Eth2ChangeResult Change(Eth2NetRecord record);
    void Close();

private:
    Eth2NetSettings m_settings;
    int m_sendSocket = -1;
    int m_listenSocket = -1;
};
