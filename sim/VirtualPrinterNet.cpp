// The virtual printer's network settings over its USB interface.

#include "sim/SimNetwork.h"
#include "sim/VirtualPrinter.h"

namespace prsim {

// Answers the USB query with the network's record 0x01, sent through Reply; without a network it
// only notes the skipped command.
void VirtualPrinter::NetworkQuery()
{
    if (!m_network) {
        Note("skip 08 04 30 01 01 (no network interface)");
        return;
    }
    const std::vector<std::uint8_t> record = m_network->Record(0x01);
    m_log.Write("08 04 30 01 01: answered the network settings, " + m_network->Describe());
    Reply(std::string(record.begin(), record.end()));
}

// Hands the USB set record to the network as it came; ApplyUsb alone decides whether it changes
// anything.
void VirtualPrinter::NetworkRecord(const std::vector<std::uint8_t> &record)
{
    if (!m_network) {
        Note("skip 08 04 32 (no network interface)");
        return;
    }
    m_network->ApplyUsb(record);
}

} // namespace prsim
