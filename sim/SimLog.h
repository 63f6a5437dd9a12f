#pragma once

// DIR/sim.log: one line per command understood or skipped, flushed at once
// so that a test can read it while the simulator runs.

#include <QString>

#include <cstdio>
#include <string>

namespace prsim {

class SimLog {
public:
    SimLog() = default; // writes nowhere until opened
    ~SimLog();
    SimLog(const SimLog &) = delete;
    SimLog &operator=(const SimLog &) = delete;

    // Starts the file afresh.
    bool Open(const QString &path, QString *error);
    // Also copies every line to this stream (nullptr: no copy).
    void Echo(std::FILE *stream) { m_echo = stream; }
    void Write(const std::string &line);
    long long Lines() const { return m_lines; }

private:
    std::FILE *m_file = nullptr;
    std::FILE *m_echo = nullptr;
    long long m_lines = 0;
};

} // namespace prsim
