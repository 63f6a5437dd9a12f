#pragma once

// The simulator's transports: a TCP listener serving one connection after
// another, and a pseudo-terminal whose slave is linked where the host looks
// for a serial port. One job at a time reaches the printer: while a TCP
// connection is open the pty is not read, and while a pty job runs the TCP
// connection waits. Runs until SIGINT or SIGTERM.

#include "sim/BlockLoader.h"
#include "sim/VirtualPrinter.h"

#include <string>

namespace prsim {

class SimUdp;

struct ServerOptions {
    bool tcp = true;
    std::string tcpAddress = "127.0.0.1";
    int tcpPort = 6001;      // 0: any free port, printed when listening
    std::string ptyLink;     // empty: no pty
    int idleMs = 500;        // a pty job ends after this long without bytes
    int eraseMs = 1000;      // the flash loader answers an erase block after this long
    int nakEvery = 0;        // the flash loader refuses every n-th block once (0: never)
    bool usbEscapes = false; // answers on the pty escape 00 and 1B as a USB printer's do
};

class SimServer {
public:
    SimServer(VirtualPrinter &printer, SimLog &log, const ServerOptions &options);
    ~SimServer();
    SimServer(const SimServer &) = delete;
    SimServer &operator=(const SimServer &) = delete;

    // Opens the transports and prints the ready lines on stdout.
    bool Open(std::string *error);
    // Also serves the printer's UDP side.
    void SetUdp(SimUdp *udp) { m_udp = udp; }
    // Serves until a stop signal; returns the exit code.
    int Run();
    // A restarted printer's network side: the TCP listener moves to the new
    // address and data port (a connection still open is served to its end).
    // False, with nothing listening, when the address cannot be had here.
    bool MoveTcp(const std::string &address, int port);

private:
    enum class Owner { None, Tcp, Pty };

    bool OpenTcp(std::string *error);
    bool OpenPty(std::string *error);
    void Accept();
    void GiveToTcp();
    void ReadClient();
    void CloseClient(const char *why);
    void ReadPty();
    void EndPtyJob(const char *why);
    int PtyTimeoutMs() const;
    void Close();

    VirtualPrinter &m_printer;
    SimLog &m_log;
    ServerOptions m_options;

    int m_listen = -1;
    int m_client = -1;
    int m_master = -1;
    int m_slave = -1; // held open so that a host closing the port does not hang up the master
    std::string m_slavePath;
    bool m_linked = false;
    Owner m_owner = Owner::None;
    long long m_tcpBytes = 0;
    long long m_ptyBytes = 0;
    long long m_lastPtyByteMs = 0;
    BlockLoader m_loader; // the older firmware protocol on the pty
    SimUdp *m_udp = nullptr;
};

// Installs SIGINT/SIGTERM handlers that make Run return; SIGPIPE is ignored.
bool InstallStopSignals(std::string *error);

} // namespace prsim
