// The download frame's side of the virtual printer: a frame whose sum is
// right replaces its area of the flash; any other leaves the flash as it was.

#include "sim/VirtualPrinter.h"

#include <cstdio>

namespace prsim {

void VirtualPrinter::FirmwareBegin(char letter)
{
    m_fwData.clear();
    if (const FrameArea *area = FindFrameArea(letter))
        m_fwData.reserve(area->length);
}

void VirtualPrinter::FirmwareData(const std::uint8_t *data, std::size_t size)
{
    m_fwData.insert(m_fwData.end(), data, data + size);
}

void VirtualPrinter::FirmwareEnd(char letter, bool sumOk)
{
    std::vector<std::uint8_t> data;
    data.swap(m_fwData);
    const FrameArea *area = FindFrameArea(letter);
    if (!area)
        return;
    char range[64];
    std::snprintf(range, sizeof range, "0x%06X..0x%06X", area->offset,
                  area->offset + area->length - 1);
    if (!sumOk || data.size() != area->length) {
        m_log.Write("flash: " + std::string(area->name) + " not written (frame refused); update " +
                    "not completed");
        return;
    }
    m_flash.Write(area->offset, data.data(), data.size());
    QString error;
    if (!m_flash.Save(&error)) {
        m_log.Write("flash.bin not written: " + error.toStdString());
        return;
    }
    m_log.Write("flash: " + std::string(area->name) + " written (" + range + "); update complete");
}

} // namespace prsim
