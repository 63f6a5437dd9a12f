#pragma once

// The printer's configuration and its side of the setup protocol (GS ( E):
// replies to requests in the printer's text format, a write frame staged until
// the end of user-setting mode, defaults, and the automatic status block.

#include "sim/SimLog.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace prsim {

class SimSetup {
public:
    using Writer = std::function<void(const std::string &bytes)>;
    using Restart = std::function<void()>;

    // The configuration lives in DIR/setup-MODEL.txt.
    SimSetup(const QString &stateDir, const std::string &model, SimLog &log);

    bool Load(QString *error);
    // Sends a status block before every reply until GS a 0.
    void SetAutoStatus(bool on) { m_bAsb = on; }
    void SetWriter(Writer writer) { m_writer = std::move(writer); }
    void SetRestart(Restart restart) { m_restart = std::move(restart); }

    // One GS ( E command: its bytes after pL pH (function and parameters).
    void Command(const std::vector<std::uint8_t> &payload);
    // GS a n.
    void AutoStatus(std::uint8_t n);
    // The job is over: a write frame without "OUT" is forgotten.
    void EndJob();

    // The reply text of a setting, empty when the printer does not know it.
    std::string ReplyText(int number) const;
    // The stored value of a setting: nL + 256 * nH (the 32-bit code for 255).
    bool Value(int number, std::uint32_t *value) const;
    static std::map<int, std::uint32_t> Defaults();

private:
    void Apply();
    bool Save() const;

    QString m_path;
    std::string m_model;
    SimLog &m_log;
    std::map<int, std::uint32_t> m_values;
    std::map<int, std::uint32_t> m_staged;
    bool m_bInSetup = false;
    bool m_bAsb = false;
    Writer m_writer;
    Restart m_restart;
};

} // namespace prsim
