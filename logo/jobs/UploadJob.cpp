#include "logo/jobs/UploadJob.h"

#include "core/Clock.h"
#include "core/StopFlag.h"
#include "logo/jobs/LogoConnection.h"
#include "logo/jobs/LogoList.h"
#include "core/UserPrompts.h"
#include "core/MsgCatalog.h"
#include "core/MsgNumbers.h"
#include "core/MsgLog.h"
#include "logo/protocol/NvCommands.h"
#include "core/AppProfile.h"
#include "ports/Transport.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace {

int NumberOf(const QString &text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : 0;
}

QString LogoKey(int k)
{
    return QString::asprintf("Logofile%d", k);
}

QString Section()
{
    return QString::fromLatin1(kLogoSection);
}

// Whether the profile's key list holds the key (names compare without regard
// to case, as the profile's own look-up does).
bool HasKey(const QList<QString> &keys, const QString &key)
{
    return std::any_of(keys.begin(), keys.end(), [&key](const QString &k) {
        return k.compare(key, Qt::CaseInsensitive) == 0;
    });
}

} // namespace

std::vector<int> MakeUploadOrder(const QStringList &numbers)
{
    const int count = static_cast<int>(numbers.size());
    std::vector<int> order(static_cast<size_t>(count));
    std::vector<int> nums(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        order[static_cast<size_t>(i)] = i;
        nums[static_cast<size_t>(i)] = NumberOf(numbers[i]);
    }
    for (size_t i = 0; i < nums.size(); ++i) {
        for (size_t j = i + 1; j < nums.size(); ++j) {
            if (nums[j] < nums[i]) {
                std::swap(order[i], order[j]);
                std::swap(nums[i], nums[j]);
            }
        }
    }
    return order;
}

QString ImageRefusedText(const QString &path)
{
    return MsgText(kMsgUnsupportedImage) + QStringLiteral("\r\n(") + path + QStringLiteral(")");
}

QString ImageRefusedText(const QString &path, const ImageCheck &check)
{
    return check.TooLarge() ? ImageTooLargeText(path, check.size) : ImageRefusedText(path);
}

bool CheckImagesDecode(const CLogoFiles &list)
{
    for (const QString &path : std::as_const(list.m_arrPath)) {
        const ImageCheck check = ProbeImage(path);
        if (!check.Ok()) {
            ShowMessage(ImageRefusedText(path, check), MsgButtons::Ok, MsgIcon::Warning);
            return false;
        }
    }
    return true;
}

UploadJob::UploadJob(PrinterLink &link, CLogoFiles &list) : m_link(link), m_list(list) {}

UploadJob::~UploadJob()
{
    // The conversion adds each centred image's margin to the list's total, so
    // that the progress counts the bytes really sent; the list itself keeps
    // the sum of its estimates, or every upload would make it larger.
    if (m_bStarted)
        m_list.m_nTotalBytes = m_nTotalAtStart;
}

int UploadJob::TotalBytes() const
{
    return m_list.m_nTotalBytes;
}

void UploadJob::Report(const QString &status)
{
    if (m_onProgress)
        m_onProgress(status, m_nSent);
}

QString UploadJob::UpdatingText(const QString &name) const
{
    return QString::asprintf("Updating(%d/%d)...", m_nSent, TotalBytes()) + name;
}

bool UploadJob::Start()
{
    if (!SendDefine())
        return false;
    m_pace.Pause(kUploadDefinePauseMs);
    return true;
}

bool UploadJob::SendDefine()
{
    CLogoFiles &list = m_list;
    m_nSent = 0;
    m_nImage = 0;
    m_bCancel = false;
    m_bError = false;
    m_nSeq = 0;
    m_nOrderPos = -1;
    m_nDone = 0;
    m_nRasterLeft = 0;
    m_cut = CutCommand::None;
    m_nCutSent = 0;
    m_bStarted = true;
    m_nTotalAtStart = list.m_nTotalBytes;
    Report(QStringLiteral("Erasing..."));

    list.m_nOrder.fill(0);
    m_order = MakeUploadOrder(list.m_arrNo);
    std::copy_n(m_order.begin(), std::min<size_t>(m_order.size(), list.m_nOrder.size()),
                list.m_nOrder.begin());
    m_nJobCount = list.m_nJobCount;
    if (m_nJobCount < 1 || m_nJobCount > kMaxLogoFiles || m_nJobCount > list.EntryCount()) {
        // Nothing to define: the caller erases instead.
        m_bError = true;
        return false;
    }

    m_byCmd = NvDefineHeader(static_cast<std::uint8_t>(m_nJobCount));
    errno = 0;
    const int result = m_link.Write(m_byCmd.constData(), static_cast<int>(m_byCmd.size()));
    if (!WroteAll(result, static_cast<int>(m_byCmd.size()))) {
        const int error = errno;
        CutOff(CutCommand::DefineHeader, result);
        WriteFailed("CProgress OnInitDialog[%d]", error);
        return false;
    }
    m_bDefineSent = true;
    m_pace.Mark();
    return true;
}

bool UploadJob::Step()
{
    if (!HasNext())
        return false;
    LoadNext();
    return SendLoaded();
}

void UploadJob::LoadNext()
{
    if (!HasNext() || m_bLoaded)
        return;
    CLogoFiles &list = m_list;
    ++m_nImage;
    ++m_nSeq;
    ++m_nOrderPos;
    list.m_nStored = m_nSeq;
    m_nLoadedIndex = m_order[static_cast<size_t>(m_nOrderPos)];
    m_bLoaded = true;
    m_loadCheck = ImageCheck();
    if (m_Bmp2NV.LoadImageFile(list.m_arrPath.value(m_nLoadedIndex), &m_loadCheck))
        MakeNVData(m_Bmp2NV, m_list, m_nLoadedIndex + 1, m_bDither);
}

bool UploadJob::SendLoaded()
{
    if (!m_bLoaded)
        return false;
    m_bLoaded = false;
    const int index = m_nLoadedIndex;
    const QString path = m_list.m_arrPath.value(index);
    const QString name = m_list.m_arrName.value(index);
    if (!m_loadCheck.Ok()) {
        // The file went away or changed after the check before the upload.
        m_bError = true;
        Abort();
        ShowMessage(ImageRefusedText(path, m_loadCheck), MsgButtons::Ok, MsgIcon::Warning);
        return false;
    }
    Report(UpdatingText(name));

    m_byCmd = NvImageBlockHeader(m_Bmp2NV.m_nWidthNV, m_Bmp2NV.m_nHeightNV);
    const int length = m_Bmp2NV.m_nDataLen;
    if (m_byCmd.isEmpty() || length < 0 || length > static_cast<int>(m_Bmp2NV.m_byNVData.size())) {
        // A size the block header cannot carry: refused like an image that
        // does not decode.
        m_bError = true;
        Abort();
        ShowMessage(ImageRefusedText(path), MsgButtons::Ok, MsgIcon::Warning);
        return false;
    }

    // WriteInstruction
    const int result = m_link.Write(m_byCmd.constData(), static_cast<int>(m_byCmd.size()));
    if (!WroteAll(result, static_cast<int>(m_byCmd.size()))) {
        // The printer expects the whole raster after a header, whole or cut.
        CutOff(CutCommand::BlockHeader, result);
        m_nRasterLeft = length;
        const auto b = [this](int i) {
            return static_cast<unsigned>(static_cast<std::uint8_t>(m_byCmd[i]));
        };
        g_MsgLog.Write("CPrograss writeInstruction[%d]", result);
        g_MsgLog.Write("CPrograss WriteInstruction [%02X-%02X-%02X-%02X]\n", b(0), b(1), b(2),
                       b(3));
        WriteFailed();
        return false;
    }

    m_nRasterLeft = length;
    if (!SendRaster(m_Bmp2NV.m_byNVData.data(), length, true, name))
        return false;
    m_nRasterLeft = 0;
    ++m_nDone;
    ++m_nDefined;
    if (m_nImage < m_nJobCount)
        Report(UpdatingText(name));
    return true;
}

bool UploadJob::SendRaster(const std::uint8_t *data, int length, bool report, const QString &name)
{
    int offset = 0;
    // The chunks' pauses follow each other on deadlines from the first
    // write on: the writes and the progress reports fall inside them, and a
    // pause woken a little late does not push back the ones after it.
    m_pace.Mark();
    // Whole chunks, then the rest, which is an empty write when the length is
    // a multiple of the chunk size.
    for (;;) {
        const int left = length - offset;
        const bool last = left < kUploadChunkBytes;
        const int chunk = last ? left : kUploadChunkBytes;
        const int result = m_link.Write(data + offset, chunk);
        if (!WroteAll(result, chunk)) {
            // A part that may have gone unreported is sent again as white:
            // the zeros too many fall into the next block or past the define.
            const int taken = std::max(BytesSent(result, chunk), 0);
            if (report) {
                m_nRasterLeft -= taken;
                m_nSent += taken;
                WriteFailed("CPrograss SendNextImage[%d]", result);
            }
            return false;
        }
        offset += chunk;
        if (report) {
            m_nRasterLeft -= chunk;
            m_nSent += chunk;
            Report(UpdatingText(name));
        }
        m_pace.Pause(kUploadChunkPauseMs);
        if (last)
            return true;
    }
}

void UploadJob::WriteFailed(const char *logFormat, int value)
{
    m_bError = true;
    if (logFormat)
        g_MsgLog.Write(logFormat, value);
    Abort();
    // A write that a stop request gave up is the stop's: its owner tells
    // what the printer holds.
    if (!StopRequested())
        ShowMessage(MsgText(kMsgTransmitError), MsgButtons::Ok, MsgIcon::Warning);
}

void UploadJob::CutOff(CutCommand command, int result)
{
    m_cut = command;
    m_nCutSent = BytesSent(result, static_cast<int>(m_byCmd.size()));
}

bool UploadJob::WriteOnce(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return true;
    const int length = static_cast<int>(bytes.size());
    return WroteAll(m_link.Write(bytes.constData(), length), length);
}

bool UploadJob::EndDefine()
{
    if (m_cut == CutCommand::DefineHeader)
        return WriteOnce(NvDefineHeaderRest(static_cast<std::uint8_t>(m_nJobCount), m_nCutSent));
    if (!m_bDefineSent)
        return true;
    if (m_cut == CutCommand::BlockHeader && !WriteOnce(NvBlockHeaderRest(m_byCmd, m_nCutSent)))
        return false;
    if (m_nRasterLeft > 0) {
        const QByteArray white = NvWhiteRaster(m_nRasterLeft);
        if (!SendRaster(reinterpret_cast<const std::uint8_t *>(white.constData()), m_nRasterLeft,
                        false, QString()))
            return false;
        m_nRasterLeft = 0;
        ++m_nDone;
    }
    const int remaining = m_nJobCount - m_nDone;
    return remaining <= 0 || WriteOnce(NvEmptyBlocks(remaining));
}

void UploadJob::Abort()
{
    if (m_bAborted)
        return;
    m_bAborted = true;
    // One attempt: the first write that fails ends it, unreported.
    if (!EndDefine())
        return;
    // A define header that was cut off is now a whole define of empty blocks.
    if (m_cut == CutCommand::DefineHeader)
        m_bDefineSent = true;
    m_bDefineEnded = m_bDefineSent;
    const QByteArray init = PrinterInitialize();
    m_link.Write(init.constData(), static_cast<int>(init.size()));
}

void UploadJob::Cancel()
{
    if (m_bCancel || m_bFinished)
        return;
    m_bCancel = true;
    if (m_bStarted && !m_bError)
        Abort();
}

void UploadJob::Finish()
{
    if (m_bError || m_bCancel || m_bFinished)
        return;
    // The list is stored once the printer confirmed it has the images
    // (UploadLogoList): an upload that did not reach it must not be listed
    // as the printer's logos.
    m_bFinished = true;
    m_bDefineEnded = true;
    // Its result is not examined, but a part that went is ended: a lone ESC
    // would take the next job's first byte.
    const QByteArray init = PrinterInitialize();
    const int length = static_cast<int>(init.size());
    const int result = m_link.Write(init.constData(), length);
    if (!WroteAll(result, length))
        SendRest(m_link, CommandRest(init, BytesSent(result, length)));
}

void UploadJob::SaveLogoList()
{
    CLogoFiles &list = m_list;
    if (!m_bCancel) {
        for (int i = 0; i <= m_nOrderPos; ++i)
            AppProfile().WriteProfileString(Section(), LogoKey(i + 1),
                                            list.m_arrPath.value(m_order[static_cast<size_t>(i)]));
        // Every key past the new list goes, also those behind a gap or left
        // by an upload from another process: a later shorter list must never
        // join up with them.
        // The section is read once, not once a key.
        const QList<QString> keys = AppProfile().GetProfileKeys(Section());
        for (int k = m_nOrderPos + 2; k <= kMaxLogoFiles; ++k) {
            if (HasKey(keys, LogoKey(k)))
                AppProfile().DeleteProfileKey(Section(), LogoKey(k));
        }
    }
    list.m_nCenter[0] = m_nOrderPos + 1;
}

bool UploadJob::Run(const std::function<bool()> &stop)
{
    // Stopped (process-wide) before anything went out: the printer keeps
    // its logos.
    if (StopRequested()) {
        m_bCancel = true;
        return false;
    }
    if (!SendDefine())
        return false;
    bool first = true;
    while (HasNext()) {
        // The image is converted inside the pauses before it is sent; the
        // pauses themselves keep their length from the write before them.
        LoadNext();
        if (first)
            m_pace.Pause(kUploadDefinePauseMs);
        first = false;
        m_pace.Pause(kUploadTickMs);
        if (stop && stop()) {
            // Nothing of the converted image has gone out: the job stands
            // where a stop before its conversion would have left it.
            m_bLoaded = false;
            --m_nImage;
            --m_nSeq;
            --m_nOrderPos;
            m_list.m_nStored = m_nSeq;
            Cancel();
            return false;
        }
        if (!SendLoaded())
            return false;
    }
    if (first)
        m_pace.Pause(kUploadDefinePauseMs);
    m_pace.Pause(kUploadTickMs);
    if (stop && stop()) {
        Cancel();
        return false;
    }
    Finish();
    return Succeeded();
}
