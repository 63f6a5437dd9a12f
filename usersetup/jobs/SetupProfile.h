#pragma once

#include <QStringList>

// The user setup's profile keys (section "USER").

// The receive buffer list: "R_BUF_SZ0", "R_BUF_SZ1", ... up to the first empty
// value. With no "R_BUF_SZ0" the list is "64", "32", "20" and, except on a
// Korean system, "4", and the four keys are written. Entries that are not a
// number of one or two digits are left out (they could not be written).
QStringList LoadReceiveBufferList(bool korean);

// Writes "CodePage<n>" for each code page entry but 13 (never read back).
void WriteCodePageKeys();
