#include "netcfg/jobs/Eth2Usb.h"

#include "core/Clock.h"
#include "core/StopFlag.h"
#include "usbport/usbport.h"

#include <QObject>

#include <functional>
#include <optional>

const char *const kEth2UsbModels[11] = {
    "PALDO-100",    "TAMRO30V",    "TAMRO30H",     "TAMRO35",       "TAMRO45", "TAMRO35_OEM",
    "TAMRO35_OEM2", "TAMRO45_OEM", "TAMRO45_OEM2", "PALDO-100_OEM", "K27",
};

namespace {

constexpr int kReadSize = 99;
constexpr int kReadWaitMs = 100;
constexpr int kMaxEmptyReads = 20;
constexpr int kRecordPauseMs = 300;
constexpr int kVersionBytes = 7;

bool OpenFirst(QObject *window, int count)
{
    for (int i = 0; i < count; ++i) {
        if (DLLfunc_USB_OPEN(window, kEth2UsbModels[i]))
            return true;
    }
    return false;
}

bool Write(const QByteArray &bytes, bool readBack)
{
    return DLLfunc_USB_WriteData(reinterpret_cast<const unsigned char *>(bytes.constData()),
                                 static_cast<int>(bytes.size()), readBack ? 1 : 0) == 1;
}

// Reads until enough(reply) holds; false after more than 20 empty reads in
// all. Every read that does not end it is followed by a 100 ms wait.
bool ReadUntil(const std::function<bool(const QByteArray &)> &enough, QByteArray *reply)
{
    int empty = 0;
    for (;;) {
        // The library's own waits are short; a stop request ends the reading
        // between them.
        if (StopRequested())
            return false;
        unsigned char buffer[kReadSize];
        const int n = DLLfunc_USB_ReadData(buffer, kReadSize);
        if (n > 0) {
            reply->append(reinterpret_cast<const char *>(buffer), n);
            if (enough(*reply))
                return true;
        } else if (++empty > kMaxEmptyReads) {
            return false;
        }
        if (!PauseUnlessStopped(kReadWaitMs))
            return false;
    }
}

} // namespace

Eth2FirmwareCheck Eth2_CheckFirmware(QObject *window)
{
    Eth2FirmwareCheck check;
    if (!OpenFirst(window, kEth2FirmwareModelCount))
        return check;
    check.result = Eth2Firmware::Stop;
    if (StopRequested() || !Write(Eth2_UsbInit(), true)) {
        // The printer stays open until the next open closes it.
        check.stop = Eth2FirmwareStop::SystemError;
        return check;
    }
    if (!StopRequested())
        Write(Eth2_UsbFirmwareQuery(), true);
    ReadUntil([](const QByteArray &reply) { return reply.size() >= kVersionBytes; }, &check.reply);
    DLLfunc_USB_Close();

    const std::optional<float> version = Eth2_FirmwareVersion(check.reply);
    if (!version) {
        check.stop = Eth2FirmwareStop::SystemError;
    } else if (!Eth2_FirmwareSupportsNetwork(*version)) {
        check.stop = Eth2FirmwareStop::TooOld;
    } else {
        check.result = Eth2Firmware::Ready;
    }
    return check;
}

Eth2UsbReadResult Eth2_UsbReadRecord(QObject *window)
{
    Eth2UsbReadResult read;
    if (!OpenFirst(window, kEth2RecordModelCount))
        return read;
    // Nothing new goes out after a stop request.
    if (StopRequested() || !Write(Eth2_UsbInit(), true)) {
        read.result = Eth2UsbRead::WriteFailed;
        return read;
    }
    if (!StopRequested())
        Write(Eth2_UsbRecordQuery(), true);
    if (!StopRequested())
        Write(Eth2_UsbInit(), true);
    PauseUnlessStopped(kRecordPauseMs);

    // A printer with automatic status on may send status blocks before the
    // record: the first 35 bytes are not necessarily the record.
    QByteArray reply;
    ReadUntil([](const QByteArray &bytes) { return Eth2_FindRecord(bytes).has_value(); }, &reply);
    DLLfunc_USB_Close();
    const std::optional<Eth2NetRecord> record = Eth2_FindRecord(reply);
    // The answer of a printer without a network interface need not be
    // framed as a record; FF in bytes 4 to 7 is what tells it.
    const QByteArray answer = record ? record->ToBytes() : reply;
    if (answer.size() >= Eth2NetRecord::kSize && Eth2_ReplyHasNoEthernet(answer)) {
        read.result = Eth2UsbRead::NoEthernet;
    } else if (record) {
        read.result = Eth2UsbRead::Record;
        read.record = record;
    } else {
        read.result = Eth2UsbRead::NoAnswer;
    }
    return read;
}

bool Eth2_UsbWriteRecord(QObject *window, const Eth2NetRecord &record)
{
    if (StopRequested() || !OpenFirst(window, kEth2RecordModelCount))
        return false;
    if (!Write(Eth2_UsbRecordHeader(), false))
        return false;
    // The record belongs to its header: it follows even after a stop request.
    return Write(record.ToBytes(), false);
}
