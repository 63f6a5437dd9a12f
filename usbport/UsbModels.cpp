/*
 * Looks up the USB hardware ID strings of a printer model by its exact name in a fixed table,
 * searched from the top. A null or unknown name gives an empty span.
 */
#include "usbport/UsbModels.h"

#include <cstring>
#include <iterator>

namespace {

// count is how many leading entries of ids are set: one or two.
struct UsbModel {
    const char *name;
    const char *ids[2];
    int count;
};

// One ID can belong to several models: PID_3A06 is listed under TAMRO35, TAMRO35_OEM and
// TAMRO35_OEM2.
constexpr UsbModel kUsbModels[] = {
    {"TAMRO20", {"USB\\VID_4F9C&PID_0101"}, 1},
    {"TAMRO20II", {"USB\\VID_4F9C&PID_0102"}, 1},
    {"TAMRO30V", {"USB\\VID_4F9C&PID_3002"}, 1},
    {"TAMRO30H", {"USB\\VID_4F9C&PID_3012"}, 1},
    {"TAMRO30I", {"USB\\VID_4F9C&PID_3004"}, 1},
    {"SPR-350P", {"USB\\VID_1504&PID_0006"}, 1},
    {"K27", {"USB\\VID_4F9C&PID_3102"}, 1},
    {"TSP100", {"USB\\VID_0519&PID_0005"}, 1},
    {"TAMRO35", {"USB\\VID_4F9C&PID_3502", "USB\\VID_4F9C&PID_3A06"}, 2},
    {"TAMRO45", {"USB\\VID_4F9C&PID_3512"}, 1},
    {"TM-T20", {"USB\\VID_04B8&PID_0E03"}, 1},
    {"TAMRO35_OEM", {"USB\\VID_4F9C&PID_3A06", "USB\\VID_4F9C&PID_3A0A"}, 2},
    {"TAMRO35_OEM2", {"USB\\VID_4F9C&PID_3A06", "USB\\VID_4F9C&PID_3A0A"}, 2},
    {"TAMRO45_OEM", {"USB\\VID_4F9C&PID_3A08", "USB\\VID_4F9C&PID_3A0C"}, 2},
    {"TAMRO45_OEM2", {"USB\\VID_4F9C&PID_3A08", "USB\\VID_4F9C&PID_3A0C"}, 2},
    {"PALDO-100", {"USB\\VID_4F9C&PID_3A0E"}, 1},
    {"PALDO-100_OEM", {"USB\\VID_4F9C&PID_3A10"}, 1},
    {"SRP-352", {"USB\\VID_1504&PID_001E"}, 1},
    {"OK30", {"USB\\VID_0525&PID_A700"}, 1},
    {"TAMRO42", {"USB\\VID_4F9C&PID_3312"}, 1},
};

} // namespace

std::span<const char *const> UsbModelIds(const char *upperName)
{
    if (!upperName)
        return {};
    for (const UsbModel &model : kUsbModels) {
        // strcmp matches case-sensitively, so "tamro35" finds nothing; callers must pass the
        // upper-case name.
        if (std::strcmp(model.name, upperName) == 0)
            return {model.ids, static_cast<size_t>(model.count)};
    }
    return {};
}
