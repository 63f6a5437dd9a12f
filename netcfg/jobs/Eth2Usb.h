#pragma once

#include "netcfg/protocol/Eth2Protocol.h"

#include <QByteArray>

#include <optional>

class QObject;

// The network settings of a printer on the USB cable, through usbport. Every
// call opens the printer itself; window is the caller's window, told of bytes
// read back. The waits between reads (100 ms) go through the clock seam.

// The models tried in order: the firmware check takes every one, the read
// and the write all but the last.
extern const char *const kEth2UsbModels[11];
constexpr int kEth2FirmwareModelCount = 11;
constexpr int kEth2RecordModelCount = 10;

// Firmware check results, as the dialog uses them.
enum class Eth2Firmware {
    NoUsbPrinter = 0, // none of the models is on USB: the network is used
    Stop = 1,         // a message is due (see Eth2FirmwareCheck::stop)
    Ready = 2,        // a USB printer with firmware newer than 1.04
};
enum class Eth2FirmwareStop { None, SystemError, TooOld };
struct Eth2FirmwareCheck {
    Eth2Firmware result = Eth2Firmware::NoUsbPrinter;
    Eth2FirmwareStop stop = Eth2FirmwareStop::None;
    QByteArray reply; // what the printer answered
};
Eth2FirmwareCheck Eth2_CheckFirmware(QObject *window);

// NoAnswer: no record came, neither alone nor among other bytes.
enum class Eth2UsbRead { NoPrinter, WriteFailed, NoAnswer, NoEthernet, Record };
struct Eth2UsbReadResult {
    Eth2UsbRead result = Eth2UsbRead::NoPrinter;
    std::optional<Eth2NetRecord> record;
};
// Asks the printer for its record (08 04 30 01 01) and finds it by its lead
// and trail bytes among what the printer sends.
Eth2UsbReadResult Eth2_UsbReadRecord(QObject *window);

// Writes the record (08 04 32 23 and the 35 bytes); false when no printer of
// the list opened or a write failed. The printer stays open (the next open
// closes it), as the dialog's write leaves it.
bool Eth2_UsbWriteRecord(QObject *window, const Eth2NetRecord &record);
