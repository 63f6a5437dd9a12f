#include "usbport/usbport.h"

#include "core/Clock.h"
#include "core/SyncCall.h"
#include "ports/Ports.h"
#include "usbport/UsbModels.h"

#include <QObject>
#include <QPointer>

#include <QByteArray>
#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

constexpr std::uint32_t kQueueSize = 65536;
constexpr int kMsgUsbData = USBPORT_MSG_DATA - 0x400;

// Every wait of a read-back is bounded: 100 reads of up to 64 bytes, of which
// at most 10 wait 100 ms for the printer, so no call hangs on a silent one.
constexpr UsbReadBack kReadBack{100, 64, 10, kMsgUsbData, false};

// The caller of one open: the bytes read back wait here until it reads them.
class CCtrlPortDLL {
public:
    explicit CCtrlPortDLL(QObject *window) : m_hWnd(window) {}

    MyQueue m_QueueDeliver{kQueueSize};
    QPointer<QObject> m_hWnd;
};

// The library keeps its own copy of the program's clock. PRTOOL_TIME_SCALE
// (0 < F <= 1), which the tests set, shortens its read-back waits as it does
// the program's.
class LibraryClock final : public Clock {
public:
    explicit LibraryClock(double scale) : m_scale(scale) {}
    void Pause(int ms) override
    {
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(Period(ms)));
    }
    int Period(int ms) override
    {
        return ms <= 0 ? ms : std::max(1, static_cast<int>(std::lround(ms * m_scale)));
    }
    QDateTime LocalNow() override { return QDateTime::currentDateTime(); }

private:
    double m_scale;
};

double TimeScale()
{
    // Read as the command line writes it ("0.5"), whatever the decimal mark
    // of the user's language: QByteArray::toDouble always reads the C locale.
    const QByteArray text = qgetenv("PRTOOL_TIME_SCALE");
    bool ok = false;
    const double scale = text.toDouble(&ok);
    return (ok && scale > 0.0 && scale <= 1.0) ? scale : 1.0;
}

void UseLibraryClock()
{
    static LibraryClock clock(TimeScale());
    static const bool installed = (SetClock(&clock), true);
    (void)installed;
}

// The library's port: the USB path of the program's port object, with the
// larger queue.
CPorts g_UsbPort(kQueueSize);
std::unique_ptr<CCtrlPortDLL> g_pCtrlPort;

void ClosePort()
{
    if (!g_UsbPort.m_bConnected)
        return;
    g_UsbPort.Close();
    g_UsbPort.m_strPort.clear();
}

} // namespace

extern "C" int DLLfunc_USB_OPEN(void *hWnd, const char *model)
{
    UseLibraryClock();
    if (g_pCtrlPort)
        ClosePort();
    // The caller that opens again gets a fresh client; the one it replaces
    // (and anything it had not read) goes.
    g_pCtrlPort = std::make_unique<CCtrlPortDLL>(static_cast<QObject *>(hWnd));
    if (g_UsbPort.m_bConnected)
        return 1;

    g_UsbPort.m_strPort = QString::fromLocal8Bit(model ? model : "");
    g_UsbPort.m_hNotifyWnd = g_pCtrlPort->m_hWnd;
    g_UsbPort.m_QueueRead.Clear();
    const QByteArray upper = g_UsbPort.m_strPort.toUpper().toLocal8Bit();
    const std::span<const char *const> ids = UsbModelIds(upper.constData());
    if (ids.empty() || g_UsbPort.OpenUsbByIds(ids) != 1) {
        g_UsbPort.m_hComm = -1;
        g_UsbPort.m_bConnected = 0;
        return 0;
    }
    return 1;
}

extern "C" int DLLfunc_USB_WriteData(const unsigned char *data, int count, unsigned char readBack)
{
    if (!g_pCtrlPort)
        return -1;
    if (!data || count <= 0 || g_UsbPort.Write(data, count) == 0)
        return 0;
    if (readBack)
        g_UsbPort.ReadUsbBack(kReadBack);
    return 1;
}

extern "C" int DLLfunc_USB_ReadData(unsigned char *buffer, int size)
{
    if (!g_pCtrlPort)
        return -1;
    MyQueue &deliver = g_pCtrlPort->m_QueueDeliver;
    while (!g_UsbPort.m_QueueRead.IsEmpty() && deliver.Room() > 0)
        deliver.PutByte(g_UsbPort.m_QueueRead.GetByte());
    int copied = 0;
    if (buffer) {
        while (copied < size && !deliver.IsEmpty())
            buffer[copied++] = deliver.GetByte();
    }
    return copied;
}

extern "C" void DLLfunc_USB_Close(void)
{
    if (!g_pCtrlPort)
        return;
    ClosePort();
    g_pCtrlPort.reset();
}
