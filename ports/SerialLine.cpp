#include "ports/SerialLine.h"

#include <cerrno>

namespace {

struct BaudRow {
    std::uint32_t baudRate;
    speed_t speed;
};

constexpr BaudRow kBaudRates[] = {
    {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

struct DataBitsRow {
    int dataBits;
    tcflag_t size;
};

constexpr DataBitsRow kDataBits[] = {{5, CS5}, {6, CS6}, {7, CS7}, {8, CS8}};

} // namespace

bool SerialSpeed(std::uint32_t baudRate, speed_t *speed)
{
    for (const BaudRow &row : kBaudRates) {
        if (row.baudRate == baudRate) {
            *speed = row.speed;
            return true;
        }
    }
    return false;
}

int MakeSerialTermios(termios &settings, const SerialLine &line)
{
    speed_t speed = B0;
    if (!SerialSpeed(line.baudRate, &speed))
        return EINVAL;

    const DataBitsRow *bits = nullptr;
    for (const DataBitsRow &row : kDataBits) {
        if (row.dataBits == line.dataBits)
            bits = &row;
    }
    if (!bits)
        return EINVAL;
    const tcflag_t size = bits->size;

    tcflag_t parity = 0;
    switch (line.parity) {
    case 0: break;
    case 1: parity = PARENB | PARODD; break;
    case 2: parity = PARENB; break;
    default: return EINVAL;
    }

    tcflag_t stop = 0;
    switch (line.stopBits) {
    case 0: break;
    case 2: stop = CSTOPB; break;
    default: return EINVAL; // one and a half stop bits do not exist here
    }

    // Raw bytes both ways. The XON/XOFF bits stay as the driver has them for
    // software flow control only (see below).
    settings.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | INPCK);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
    settings.c_cflag |= size | parity | stop | CLOCAL | CREAD;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;

    switch (line.flowCtrl) {
    case 1:
        settings.c_cflag |= CRTSCTS;
        settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        break;
    case 3:
        // No flow control at all. A Linux line starts with XON/XOFF on (a
        // Windows port with it off), and with it on the printer's 11 and 13
        // bytes would vanish from its replies and a 13 would stall our writes.
        settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
        settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        break;
    default: break; // software: whatever the driver has
    }

    if (cfsetispeed(&settings, speed) != 0 || cfsetospeed(&settings, speed) != 0)
        return EINVAL;
    return 0;
}

ModemLines ModemLinesFor(int flowCtrl)
{
    switch (flowCtrl) {
    case 1: return ModemLines::Raise;
    case 3: return ModemLines::Drop;
    default: return ModemLines::Keep;
    }
}
