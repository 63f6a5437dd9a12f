#pragma once

#include "logo/jobs/LogoCommands.h"
#include "logo/jobs/PrintJob.h"
#include "logo/jobs/UploadJob.h"
#include "ports/Delivery.h"

#include <QString>

class CPorts;
struct CLogoFiles;

#include <cstdint>
#include <functional>

// The logo jobs from connection to close, each as the wizard's buttons run
// them and prtool-cli runs them: the same connection, the same bytes, the
// same messages. Questions to the user before a job (confirmations, the
// 128 KB notice) stay with the caller. Every connection opened here is closed
// before the function returns. port is the connection the user chose (its
// name, model and line settings; it carries every printer but the network
// one), list the image list the job reads and numbers. A write that cuts a command off is followed
// by the rest of that command, so that the printer does not take the next job's bytes for its
// parameters.

// Runs an upload job to its end: the wizard's progress dialog, or
// UploadJob::Run. Returns whether the driver ended normally (the dialog's OK).
using UploadDriver = std::function<bool(UploadJob &job)>;
using PrintDriver = std::function<bool(PrintJob &job)>;

enum class JobResult { Done, Failed, Cancelled };

// What an upload sent, for the owner of one that was stopped or failed.
struct UploadSummary {
    bool defineSent = false;  // the define header went out: the logos were erased
    bool defineEnded = false; // every block of the define went out, real or empty
    int defined = 0;          // images sent whole as they are
    int count = 0;            // images of the define
};

// The list into the printer: every image decodes, the
// connection, the upload, and on success message 21.
// imagesChecked: the caller has just decoded every file of the list (as
// prtool-cli does while it builds the list), so they are not decoded again
// before the connection opens.
// summary, when given, gets what went out.
JobResult UploadLogoList(CPorts &port, CLogoFiles &list, const UploadDriver &drive,
                         bool imagesChecked = false, UploadSummary *summary = nullptr);

// Erases every stored image (1C 71 01 00 00 00 00). Also the upload of an
// empty list. sent, when given, tells whether the erase went out whole.
//
// After a stop request (StopFlag) these jobs send nothing new: a job not yet
// started sends nothing, a command already going out is finished while the
// printer takes it, the wait for the printer's answer ends at once, and the
// result is Cancelled; no message tells of the stop (the owner says what the
// printer holds).
JobResult EraseLogos(CPorts &port, bool *sent = nullptr);

struct PrintRequest {
    PrintJob::Range range = PrintJob::Range::All;
    QString selection;        // for Range::Selection, such as "3,5-7,-2"
    std::uint8_t quality = 0; // NvPrintMode
    bool header = false;
};

// Whether the port can print stored logos: a serial, parallel, USB or network
// printer (not a file, not an unknown name).
bool CanPrintLogos(const QString &portName);

// Prints stored logos: the connection, the print list (message 25 when the
// selection is refused), the print job.
JobResult PrintLogos(CPorts &port, CLogoFiles &list, const PrintRequest &request,
                     const PrintDriver &drive);

// Sends the logo values; a USB printer is then given time to come back.
// sent, when given, tells whether the values went out whole.
JobResult SendLogoValues(CPorts &port, const LogoValues &values, bool *sent = nullptr);

// Prints the sample receipt on which the printer adds its top and bottom logos.
JobResult PrintSampleReceipt(CPorts &port, bool *sent = nullptr);

// After the logo values a USB printer restarts: waits 3000 ms, then tries to
// open it up to five times, 500, 400, 300, 200 and 100 ms apart, and closes
// it again. With confirm, the printer check goes to the printer that came
// back, and its answer tells whether it took the values. Nothing is shown.
Delivery UsbReconnectTries(CPorts &port, bool confirm = false);
