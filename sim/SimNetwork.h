#pragma once

// The printer's network settings: its 35-byte record (IP, mask, gateway, MAC,
// DHCP, data port, model code), kept in DIR/network.txt, answered over its
// USB stand-in and over UDP, where a search is answered with the record and a
// set record carrying its MAC is applied when the commit with its MAC follows.

#include "sim/SimLog.h"
#include "sim/SimTypes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace prsim {

class SimNetwork {
public:
    static constexpr std::size_t kRecordSize = 35;

    SimNetwork(const std::string &stateDir, const ModelInfo &model, SimLog &log);

    // Loads DIR/network.txt; without it the settings start from address (the
    // UDP address, when given) and a MAC made from the state folder's path.
    bool Load(const std::string &address, std::string *error);

    // The record as a printer answers a search (code 01) or a USB request.
    std::vector<std::uint8_t> Record(std::uint8_t code) const;
    // A set record over USB (code 32): applied at once. False when it is not
    // one (logged).
    bool ApplyUsb(const std::vector<std::uint8_t> &record);
    // A datagram from UDP: the reply to send back (empty: none).
    std::vector<std::uint8_t> OnDatagram(const std::vector<std::uint8_t> &datagram,
                                         const std::string &sender);

    std::string IpText() const;
    int DataPort() const { return m_port; }
    std::string Describe() const;
    // Called after new settings were applied (over UDP or USB).
    void OnApplied(std::function<void()> applied) { m_applied = std::move(applied); }

private:
    bool Save();
    void Apply(const std::uint8_t *record, const char *how);

    std::string m_file;
    const ModelInfo &m_model;
    SimLog &m_log;
    std::array<std::uint8_t, 4> m_ip{127, 0, 0, 1};
    std::array<std::uint8_t, 4> m_mask{255, 0, 0, 0};
    std::array<std::uint8_t, 4> m_gateway{0, 0, 0, 0};
    std::array<std::uint8_t, 6> m_mac{};
    bool m_dhcp = false;
    int m_port = 6001;
    // A set record that waits for its commit.
    std::vector<std::uint8_t> m_pending;
    std::function<void()> m_applied;
};

// The UDP side: a socket on ADDR:PORT for requests sent to the printer's
// address and its answers, and one on the limited broadcast address for
// searches and changes broadcast on the segment.
class SimUdp {
public:
    SimUdp(SimNetwork &network, SimLog &log);
    ~SimUdp();
    SimUdp(const SimUdp &) = delete;
    SimUdp &operator=(const SimUdp &) = delete;

    bool Open(const std::string &address, int port, std::string *error);
    std::vector<int> Fds() const;
    void OnReadable(int fd);

private:
    SimNetwork &m_network;
    SimLog &m_log;
    int m_unicast = -1;
    int m_broadcast = -1;
    int m_port = 0;
};

} // namespace prsim
