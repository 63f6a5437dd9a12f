#pragma once

// The USB stand-in: a device tree (a sysfs root and a /dev root) in which the
// simulator's pseudo-terminal is a USB printer with its model's ids.

#include "sim/SimTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace prsim {

struct UsbTree {
    std::string sysRoot;
    std::string devRoot;
    std::string nodeLink; // where the pty's slave is linked: DEV/usb/lp0
};

// Lays out DIR/sys and DIR/dev for one usblp printer lp0 of the model, with
// the USB serial number given (none when empty).
bool LayOutUsbTree(const std::string &dir, const ModelInfo &model, UsbTree *tree,
                   std::string *error, const std::string &serial = std::string());

// A USB printer escapes its answers: 00 goes out as ESC '0', 1B as ESC ESC.
std::string UsbEscaped(const std::uint8_t *data, std::size_t size);

} // namespace prsim
