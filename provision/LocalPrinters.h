#pragma once

#include "provision/ProvisionPlan.h"

#include <QString>

#include <optional>

// Printers plugged in on a local port, one after another: how a printer
// entry's port is watched, and what tells one printer from the next.

struct PluggedPrinter {
    QString node;   // the device node the printer is reached at
    QString serial; // its USB serial number, empty when the device has none
    // What tells this plugging-in from the next one at the same node: a
    // printer swapped for another between two looks has a node made anew.
    QString identity;
};

// Whether printers on the entry's port can be waited for: a USB printer (of
// the device's model), or a port given by its device path. The reason when
// they cannot.
bool CanWatchPort(const PlanPrinter &printer, QString *why);

// The printer plugged in on the entry's port now, if any.
std::optional<PluggedPrinter> FindPluggedPrinter(const PlanPrinter &printer);
