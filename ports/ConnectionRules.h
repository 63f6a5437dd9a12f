#pragma once

#include "core/PrinterModels.h"

#include <QString>
#include <QStringList>

// How a device name becomes a connection, for the main dialog and prtool-cli
// alike: the model and interface come from the name (core/PrinterModels), the
// port from what this machine has.

// Ports of the system the interface offers, in the order the main dialog
// lists them: serial or parallel ports in natural order (ttyS2 before
// ttyS10), or the USB virtual serial port of the family (the first search
// prefix that finds one). Empty for the other interfaces, or when none is
// present.
QStringList PortsForInterface(DeviceInterface iface, int family);

// The port name of an interface that has only one: "USB" for the USB
// printer, "ETHERNET_II" for the network and WLAN printers; else empty.
QString FixedPortOf(DeviceInterface iface);

// Number of USB printers of the PALDO family present, by the first search
// prefix that finds any; -1 for none.
int CountPaldoUsbPrinters();

// When no USB printer of the model's own ids is plugged in but one of the
// other family is (a TAMRO where the device is a PALDO-100, or the other way
// round, told by the USB product id), a sentence naming both; else empty.
// A job refuses such a printer before it writes anything.
QString UsbFamilyMismatch(int model);

// Port names in natural order: ttyS2 before ttyS10, COM2 before COM10.
void SortPortNames(QStringList &names);

// A network printer's data port: 515, or 1024..65534.
bool IsAcceptedTcpPort(int port);
