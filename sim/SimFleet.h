#pragma once

#include <string>
#include <vector>

namespace prsim {

// printer-sim --count N: N independent printers, each a printer-sim of its
// own with the state folder DIR/1..N, the TCP port and the UDP address
// counted up from the ones given, so that each has its own MAC (made from
// its folder), its own port and its own network side.
struct FleetOptions {
    int count = 0;
    std::string state;
    std::string tcpAddress = "127.0.0.1";
    int tcpPort = 6001;
    bool tcp = true;
    std::string udpAddress; // empty: no UDP
    int udpPort = 2918;
    // The other options, passed to every printer as they stand.
    std::vector<std::string> passOn;
};

// The i-th (1-based) printer's IPv4 address counted up from first; empty
// when it would leave the address space.
std::string CountedAddress(const std::string &first, int i);

// Runs the printers until SIGINT or SIGTERM, which stop them all; one that
// ends by itself stops the others. Prints each printer's ready lines in
// turn, then "printer-sim ready". The exit status.
int RunFleet(const std::string &program, const FleetOptions &options);

} // namespace prsim
