// The network settings commands of the printer's USB interface.

#include "sim/StreamDecoder.h"

namespace prsim {

// Until the third byte arrives only the second can be checked: anything but 04 after the lead byte
// rejects the command, otherwise more bytes are awaited.
StreamDecoder::Outcome StreamDecoder::DecideNetwork()
{
    if (m_cmdLen < 3)
        return m_cmdLen == 2 && m_cmd[1] != 0x04 ? Outcome::Invalid : Outcome::More;
    switch (m_cmd[2]) {
    case 0x30:
        if (m_cmdLen < 5)
            return Outcome::More;
        if (m_cmd[3] == 0x01 && m_cmd[4] == 0x01)
            m_sink.NetworkQuery();
        else
            m_sink.Note("skip " + CommandText() + " (network query of another kind)");
        return Outcome::Done;
    case 0x32:
        if (m_cmdLen < 4)
            return Outcome::More;
        m_setup.clear();
        // A zero count carries no record bytes, so the sink gets an empty record at once.
        if (m_cmd[3] == 0) {
            m_sink.NetworkRecord(m_setup);
            return Outcome::Done;
        }
        // A nonzero count n, counted down in m_remaining, switches to collecting n record bytes
        // into m_setup.
        m_mode = Mode::NetRecord;
        m_remaining = m_cmd[3];
        return Outcome::Done;
    default: return Outcome::Invalid;
    }
}

} // namespace prsim
