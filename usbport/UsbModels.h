#pragma once

#include <span>

// The models the USB port library opens by name, with the hardware-id
// prefixes tried in order. The name compares whole, in upper case; an unknown
// name has no prefixes.
std::span<const char *const> UsbModelIds(const char *upperName);
