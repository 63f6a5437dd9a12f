#pragma once

#include <cstdint>
#include <termios.h>

// The line settings of a serial port as the connection dialog gives them.
struct SerialLine {
    std::uint32_t baudRate = 0;
    int dataBits = 8;
    int parity = 0;   // 0 none, 1 odd, 2 even
    int stopBits = 0; // 0 one, 1 one and a half, 2 two
    int flowCtrl = 3; // 1 hardware, 2 software, 3 none
};

// What to do with DTR and RTS after the settings are applied.
enum class ModemLines { Keep, Raise, Drop };

// The termios speed of a standard baud rate; false for any other rate.
bool SerialSpeed(std::uint32_t baudRate, speed_t *speed);

// Turns the driver's current settings into raw mode with the given line
// settings. Returns 0, or EINVAL when the line cannot take a value (an
// unknown baud rate, data bits, parity or stop-bit code); then the settings
// are left half made and must not be applied.
int MakeSerialTermios(termios &settings, const SerialLine &line);

ModemLines ModemLinesFor(int flowCtrl);
