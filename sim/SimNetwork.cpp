/*
 * Holds the network settings as byte arrays, keeps them as key=value lines in network.txt, and
 * packs them into the 35-byte record. ApplyUsb and OnDatagram check incoming records with IsRecord
 * and pass the accepted ones to Apply, which copies the fields, saves, logs and calls the
 * OnApplied callback. A UDP set waits in m_pending until a commit with the printer's MAC arrives.
 * SimUdp binds two sockets to one port, one on the given address and one on the limited broadcast
 * address. It hands each datagram to SimNetwork and sends any reply from the first socket.
 */
#include "sim/SimNetwork.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace prsim {

namespace {

// Codes found in byte 2 of a record: search, set and commit over UDP, set over USB, and the code
// of an answer.
constexpr std::uint8_t kSearch = 0x00;
constexpr std::uint8_t kSet = 0x02;
constexpr std::uint8_t kCommit = 0x04;
constexpr std::uint8_t kSetUsb = 0x32;
constexpr std::uint8_t kAnswer = 0x01;
// Written to byte 24 of every record built here, but only when the model option is "paldo-100".
constexpr std::uint8_t kPaldoCode = 100;

std::string Dotted(const std::uint8_t *o)
{
    char text[20];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", o[0], o[1], o[2], o[3]);
    return text;
}

std::string MacText(const std::uint8_t *m)
{
    char text[24];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4],
                  m[5]);
    return text;
}

bool ParseDotted(const std::string &text, std::array<std::uint8_t, 4> *out)
{
    in_addr in{};
    if (::inet_pton(AF_INET, text.c_str(), &in) != 1)
        return false;
    std::memcpy(out->data(), &in.s_addr, 4);
    return true;
}

bool ParseMac(const std::string &text, std::array<std::uint8_t, 6> *out)
{
    unsigned v[6];
    if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) !=
        6)
        return false;
    // A field above FF keeps only its low byte.
    for (int i = 0; i < 6; ++i)
        (*out)[i] = static_cast<std::uint8_t>(v[i]);
    return true;
}

bool IsRecord(const std::vector<std::uint8_t> &r)
{
    // Only the size and the AA AA and 55 55 framing are checked; the code byte and the fields are
    // not.
    return r.size() == SimNetwork::kRecordSize && r[0] == 0xAA && r[1] == 0xAA && r[33] == 0x55 &&
           r[34] == 0x55;
}

std::string Hex(const std::vector<std::uint8_t> &bytes)
{
    std::string text;
    char two[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02X", b);
        text += two;
    }
    return text;
}

// A MAC of the maker's block, the rest from the state folder, so that two
// simulators with two folders differ.
std::array<std::uint8_t, 6> MacFor(const std::string &stateDir)
{
    // Only the low three bytes of the hash are used. The same path text gives the same MAC on
    // every run, while "dir" and "dir/" give different ones.
    const std::size_t h = std::hash<std::string>{}(stateDir);
    return {0x00,
            0x1D,
            0x9A,
            static_cast<std::uint8_t>(h >> 16),
            static_cast<std::uint8_t>(h >> 8),
            static_cast<std::uint8_t>(h)};
}

} // namespace

SimNetwork::SimNetwork(const std::string &stateDir, const ModelInfo &model, SimLog &log)
    : m_file(stateDir + "/network.txt"), m_model(model), m_log(log), m_mac(MacFor(stateDir))
{}

bool SimNetwork::Load(const std::string &address, std::string *error)
{
    if (!address.empty() && address != "0.0.0.0")
        ParseDotted(address, &m_ip);
    std::ifstream in(m_file);
    // Without a file, the current settings are written as a new one. Load then succeeds only when
    // that save works; otherwise it sets error and returns false.
    if (!in)
        return Save() || (error && (*error = "cannot write " + m_file, false));
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        // Lines without '=' and unknown keys are skipped. The value is everything after the first
        // '='.
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        bool ok = true;
        if (key == "ip")
            ok = ParseDotted(value, &m_ip);
        else if (key == "subnet")
            ok = ParseDotted(value, &m_mask);
        else if (key == "gateway")
            ok = ParseDotted(value, &m_gateway);
        else if (key == "mac")
            ok = ParseMac(value, &m_mac);
        else if (key == "dhcp")
            m_dhcp = value == "1";
        else if (key == "port")
            m_port = std::atoi(value.c_str()) & 0xFFFF;
        // The first bad address or MAC stops loading, and fields read before it keep their new
        // values. A port is masked rather than checked, so 70000 becomes 4464.
        if (!ok) {
            if (error)
                *error = m_file + ": bad " + key;
            return false;
        }
    }
    return true;
}

bool SimNetwork::Save()
{
    // Returns the stream state after the writes, which is false when the file could not be opened
    // or written.
    std::ofstream out(m_file, std::ios::trunc);
    out << "ip=" << Dotted(m_ip.data()) << "\nsubnet=" << Dotted(m_mask.data())
        << "\ngateway=" << Dotted(m_gateway.data()) << "\nmac=" << MacText(m_mac.data())
        << "\ndhcp=" << (m_dhcp ? 1 : 0) << "\nport=" << m_port << "\n";
    return static_cast<bool>(out);
}

std::vector<std::uint8_t> SimNetwork::Record(std::uint8_t code) const
{
    // Bytes 25 to 32 stay zero.
    std::vector<std::uint8_t> r(kRecordSize, 0);
    r[0] = r[1] = 0xAA;
    r[2] = code;
    std::memcpy(&r[3], m_ip.data(), 4);
    std::memcpy(&r[7], m_mask.data(), 4);
    std::memcpy(&r[11], m_gateway.data(), 4);
    std::memcpy(&r[15], m_mac.data(), 6);
    r[21] = m_dhcp ? 1 : 0;
    // The port is big-endian: 6001 (0x1771) gives 0x17 then 0x71.
    r[22] = static_cast<std::uint8_t>(m_port >> 8);
    r[23] = static_cast<std::uint8_t>(m_port);
    r[24] = std::string(m_model.option) == "paldo-100" ? kPaldoCode : 0;
    r[33] = r[34] = 0x55;
    return r;
}

std::string SimNetwork::IpText() const
{
    return Dotted(m_ip.data());
}

std::string SimNetwork::Describe() const
{
    return "ip " + Dotted(m_ip.data()) + " subnet " + Dotted(m_mask.data()) + " gateway " +
           Dotted(m_gateway.data()) + " mac " + MacText(m_mac.data()) + " dhcp " +
           (m_dhcp ? "on" : "off") + " port " + std::to_string(m_port);
}

// Only IP, mask, gateway, DHCP and port are taken. The MAC in bytes 15 to 20 and byte 24 are not
// copied, so the printer keeps its own MAC.
void SimNetwork::Apply(const std::uint8_t *r, const char *how)
{
    std::memcpy(m_ip.data(), r + 3, 4);
    std::memcpy(m_mask.data(), r + 7, 4);
    std::memcpy(m_gateway.data(), r + 11, 4);
    m_dhcp = r[21] != 0;
    m_port = r[22] * 256 + r[23];
    // A failed save still leaves the new settings in memory; the failure is only noted in the log
    // line.
    const bool saved = Save();
    m_log.Write(std::string("network settings ") + how + ": " + Describe() +
                (saved ? "" : " (not saved: cannot write " + m_file + ")") +
                "; beep beep, restarting");
    // The callback runs after the log line is written.
    if (m_applied)
        m_applied();
}

bool SimNetwork::ApplyUsb(const std::vector<std::uint8_t> &record)
{
    // The USB set must carry code 32, and its MAC is not compared with ours.
    if (!IsRecord(record) || record[2] != kSetUsb) {
        m_log.Write("08 04 32: not a settings record, ignored: " + Hex(record));
        return false;
    }
    Apply(record.data(), "set over USB");
    return true;
}

std::vector<std::uint8_t> SimNetwork::OnDatagram(const std::vector<std::uint8_t> &d,
                                                 const std::string &sender)
{
    const std::string from = "UDP from " + sender + ": ";
    if (!IsRecord(d)) {
        m_log.Write(from + std::to_string(d.size()) + " bytes, not a settings record, ignored");
        return {};
    }
    // Compares the MAC field, bytes 15 to 20, with this printer's MAC.
    const bool mine = std::memcmp(&d[15], m_mac.data(), 6) == 0;
    switch (d[2]) {
    // A search is answered whatever MAC it carries.
    case kSearch: m_log.Write(from + "search, answered with " + Describe()); return Record(kAnswer);
    case kSet:
        if (!mine) {
            m_log.Write(from + "set for " + MacText(&d[15]) + ", not mine, ignored");
            return {};
        }
        // A later set replaces an earlier one still waiting. The answer shows the current
        // settings, not the pending ones.
        m_pending = d;
        m_log.Write(from + "set " + Dotted(&d[3]) + ", waiting for the commit");
        return Record(kAnswer);
    case kCommit:
        if (!mine) {
            m_log.Write(from + "commit for " + MacText(&d[15]) + ", not mine, ignored");
            return {};
        }
        if (m_pending.empty()) {
            m_log.Write(from + "commit without a set, ignored");
            return {};
        }
        // The commit carries the same record; the set one is applied.
        Apply(m_pending.data(), "committed over UDP");
        // Cleared so that a repeated commit is ignored.
        m_pending.clear();
        return {};
    default: m_log.Write(from + "code " + std::to_string(d[2]) + ", ignored"); return {};
    }
}

SimUdp::SimUdp(SimNetwork &network, SimLog &log) : m_network(network), m_log(log) {}

SimUdp::~SimUdp()
{
    for (int fd : {m_unicast, m_broadcast}) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool SimUdp::Open(const std::string &address, int port, std::string *error)
{
    // Kept so that OnReadable can send replies to this port.
    m_port = port;
    auto make = [&](const std::string &at, int *fd) {
        *fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(static_cast<std::uint16_t>(port));
        const int on = 1;
        // Evaluation stops at the first failing step, and errno from that step goes into the
        // message.
        if (*fd < 0 || ::inet_pton(AF_INET, at.c_str(), &in.sin_addr) != 1 ||
            ::setsockopt(*fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
            ::setsockopt(*fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
            ::bind(*fd, reinterpret_cast<const sockaddr *>(&in), sizeof in) != 0) {
            *error = "cannot listen on UDP " + at + ":" + std::to_string(port) + ": " +
                     std::strerror(errno);
            return false;
        }
        return true;
    };
    // The broadcast socket is opened only when the unicast one succeeded.
    if (!make(address, &m_unicast) || !make("255.255.255.255", &m_broadcast))
        return false;
    m_log.Write("UDP on " + address + ":" + std::to_string(port) + " and broadcast; " +
                m_network.Describe());
    // The stdout line is for a parent process that waits on the simulator's output.
    std::printf("printer-sim udp on %s:%d\n", address.c_str(), port);
    std::fflush(stdout);
    return true;
}

std::vector<int> SimUdp::Fds() const
{
    std::vector<int> fds;
    for (int fd : {m_unicast, m_broadcast}) {
        if (fd >= 0)
            fds.push_back(fd);
    }
    return fds;
}

void SimUdp::OnReadable(int fd)
{
    // A longer datagram is cut to 512 bytes, which IsRecord then rejects by size.
    std::uint8_t buffer[512];
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const ssize_t n =
        ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &size);
    if (n < 0)
        return;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    const std::vector<std::uint8_t> reply =
        m_network.OnDatagram(std::vector<std::uint8_t>(buffer, buffer + n), text);
    if (reply.empty())
        return;
    // The answer goes to the asking host's listening port, from the
    // printer's own address.
    from.sin_port = htons(static_cast<std::uint16_t>(m_port));
    // The reply always goes out on the unicast socket, even when the request came in on the
    // broadcast one.
    if (::sendto(m_unicast, reply.data(), reply.size(), 0,
                 reinterpret_cast<const sockaddr *>(&from), sizeof from) < 0)
        m_log.Write(std::string("UDP answer to ") + text + " failed: " + std::strerror(errno));
}

} // namespace prsim
