/*
 * Keeps the list of image files an upload sends, held as four parallel string arrays in CLogoFiles
 * (number, name, estimated size, path) plus running totals and display texts. CProcess probes each
 * file, estimates its raster size against the KB budget, and takes image numbers from a sorted
 * pool of freed or refused numbers so that numbers stay unique. The profile keys are read in order
 * from 1 and stop at the first empty one. RemoveFile returns a number to the pool and shifts the
 * centre flags. Also formats the counter texts and the too-large and NV notices.
 */
#include "logo/jobs/LogoList.h"

#include "logo/protocol/Bmp2NV.h"
#include "core/PrinterModels.h"
#include "core/UserPrompts.h"
#include "core/MsgCatalog.h"
#include "core/MsgNumbers.h"
#include "core/AppProfile.h"

#include <algorithm>
#include <climits>
#include <new>

const char *const kLogoFileFilter =
    "Image (*.bmp,*.jpg,*.png,*.gif,*.tiff)|*.bmp;*.jpg;*png;*.gif;*."
    "tiff|All Files(*.*)|*.*||";
const char *const kNvNoticeText = "PALDO-100 NV graphic memory size is 128Kbytes.";
const char *const kNvNoticeCaption = "Notice";
const char *const kLogoSection = "LOGO";

CLogoFiles g_strLogoFiles;

namespace {

LogoFileDialog g_fileDialog;

QString LogoKey(int k)
{
    return QString::asprintf("Logofile%d", k);
}

// The number a text starts with, read as atoi reads it: leading blanks, an
// optional sign, digits; 0 when there are none.
long LeadingNumber(const QString &text)
{
    // Accepts leading blanks, so texts padded by "%3d" or "%15d" read back correctly: "  12abc"
    // gives 12, "-3" gives -3 and "x" gives 0.
    int i = 0;
    const int n = static_cast<int>(text.size());
    while (i < n && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    long value = 0;
    for (; i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        value = value * 10 + (text[i].unicode() - '0');
        // Digits stop once past INT_MAX, so a long digit run cannot overflow the long.
        if (value > INT_MAX)
            break;
    }
    return negative ? -value : value;
}

int NumberOfEntry(const QString &text)
{
    return static_cast<int>(LeadingNumber(text));
}

void StoreZeroTexts(CLogoFiles &list)
{
    list.m_strCount = FormatCount(0);
    list.m_strKByte = FormatKByte(0, list.m_nMaxKB);
    list.m_nTotalBytes = 0;
}

} // namespace

void CLogoFiles::ClearEntries()
{
    m_arrNo.clear();
    m_arrName.clear();
    m_arrSize.clear();
    m_arrPath.clear();
}

void SetLogoFileDialog(LogoFileDialog dialog)
{
    g_fileDialog = std::move(dialog);
}

int EstimateRasterBytes(int width, int height, int maxWidth)
{
    // A width over maxWidth scales the height in proportion. Rows round up to multiples of 8 and
    // the width to whole bytes: 100 x 50 gives 7 * 104 = 728, and 1152 x 100 at max 576 becomes
    // 576 x 50, giving 7 * 576 = 4032.
    long long w = width;
    long long h = height;
    if (w > maxWidth && w > 0) {
        h = h * maxWidth / w;
        w = maxWidth;
    }
    const long long bytes = (h + 7) / 8 * ((w + 7) / 8 * 8);
    // Clamping turns a negative product (negative height) into 0 and caps the estimate at INT_MAX.
    return static_cast<int>(std::clamp<long long>(bytes, 0, INT_MAX));
}

QString FormatKByte(long totalBytes, int maxKB)
{
    // Rounds up to whole KB: 1024 bytes show as 1, 1025 as 2 and 0 as 0.
    const long used = totalBytes / 1024 + (totalBytes % 1024 != 0 ? 1 : 0);
    return QString::asprintf("%3ld / %3d KByte", used, maxKB);
}

QString FormatCount(int count)
{
    return QString::asprintf("%3d / 255", count);
}

QString FileNameOfPath(const QString &path)
{
    // Takes the later of either separator; with neither, -1 + 1 keeps the whole path.
    const qsizetype cut =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

QString ImageTooLargeText(const QString &path, const QSize &size)
{
    // Integer division gives whole megapixels, rounded down.
    const QString megapixels = QString::number(kImageLimitPixels / 1000000);
    const QString width = QString::number(size.width());
    const QString height = QString::number(size.height());
    if (IsCatalogKorean())
        return QString::fromUtf8("%1\n이미지가 너무 큽니다 (%2 x %3 픽셀).\n"
                                 "최대 %4 메가픽셀까지 변환할 수 있습니다.")
            .arg(path, width, height, megapixels);
    return QStringLiteral("%1\nThe image is too large (%2 x %3 pixels).\n"
                          "At most %4 megapixels can be converted.")
        .arg(path, width, height, megapixels);
}

void ShowImageTooLarge(const QString &path, const QSize &size)
{
    ShowMessage(ImageTooLargeText(path, size), MsgButtons::Ok, MsgIcon::Warning);
}

CProcess::CProcess(CLogoFiles &list) : m_list(list)
{
    m_list.m_nMaxKB = kLogoMaxKB;
}

void CProcess::ResetList()
{
    m_nTotal = 0;
    m_nCount = 0;
    m_nRefused = 0;
    m_pool.clear();
    m_list.m_nFailCount = 0;
    m_list.m_nFailNo.fill(0);
}

bool CProcess::AddFile(int number, const QString &path)
{
    if (m_nCount >= kMaxLogoFiles || m_list.EntryCount() >= kMaxLogoFiles) {
        ShowMessage(MsgText(kMsgTooManyFiles));
        return false;
    }
    const ImageCheck check = ProbeImage(path);
    if (!check.Ok()) {
        // Any other probe failure returns without a message here.
        if (check.TooLarge())
            ShowImageTooLarge(path, check.size);
        return false;
    }
    return AddDecodedFile(number, path, check.size.width(), check.size.height());
}

bool CProcess::AddDecodedFile(int number, const QString &path, int width, int height)
{
    CLogoFiles &list = m_list;
    if (m_nCount >= kMaxLogoFiles || list.EntryCount() >= kMaxLogoFiles) {
        ShowMessage(MsgText(kMsgTooManyFiles));
        return false;
    }
    const QString name = FileNameOfPath(path);
    const int estimate = EstimateRasterBytes(width, height, g_nMaxWidth);
    // The sum is taken in 64 bits so that the total plus the estimate cannot overflow int before
    // the comparison.
    if (static_cast<long long>(list.m_nMaxKB) * 1024 <
        static_cast<long long>(m_nTotal) + estimate) {
        // A number above 0 comes from a profile key and is recorded for TakeRefused. Only the
        // first refusal since ResetList shows the message.
        if (number > 0) {
            // Kept for the next additions, so that the key's number is not lost.
            if (list.m_nFailCount < kMaxLogoFiles)
                list.m_nFailNo[static_cast<size_t>(list.m_nFailCount++)] = number;
            if (++m_nRefused == 1)
                ShowMessage(MsgText(kMsgBadLogFileImagep), MsgButtons::Ok, MsgIcon::Warning);
        } else {
            ShowMessage(MsgText(kMsgNvAreaTooSmall));
        }
        return false;
    }

    // The number is drawn before the append; on bad_alloc it goes back into the pool in sorted
    // order.
    const int no = NextNumber(number);
    const long long total = static_cast<long long>(m_nTotal) + estimate;
    try {
        AppendEntry(QString::asprintf("%3d", no), name, QString::asprintf("%15d", estimate), path);
    } catch (const std::bad_alloc &) {
        // The arrays stay as they were; the number goes back to the pool.
        m_pool.insert(std::lower_bound(m_pool.begin(), m_pool.end(), no), no);
        ShowMessage(MsgText(kMsgOutOfMemory), MsgButtons::Ok, MsgIcon::Error);
        return false;
    }
    ++m_nCount;
    m_nTotal = static_cast<int>(total);
    list.m_nTotalBytes = m_nTotal;
    list.m_strCount = FormatCount(m_nCount);
    list.m_strKByte = FormatKByte(m_nTotal, list.m_nMaxKB);
    return true;
}

void CProcess::AppendEntry(const QString &no, const QString &name, const QString &size,
                           const QString &path)
{
    CLogoFiles &list = m_list;
    const qsizetype before = list.m_arrNo.size();
    try {
        list.m_arrNo.append(no);
        list.m_arrName.append(name);
        list.m_arrPath.append(path);
        list.m_arrSize.append(size);
    } catch (const std::bad_alloc &) {
        // Keep the four arrays parallel.
        list.m_arrNo.resize(std::min(list.m_arrNo.size(), before));
        list.m_arrName.resize(std::min(list.m_arrName.size(), before));
        list.m_arrPath.resize(std::min(list.m_arrPath.size(), before));
        list.m_arrSize.resize(std::min(list.m_arrSize.size(), before));
        throw;
    }
}

int CProcess::NextNumber(int requested)
{
    // Preference order: the lowest pooled number, then the requested one, then m_nCount + 1.
    int no;
    bool fromPool = false;
    if (!m_pool.empty()) {
        no = m_pool.front();
        fromPool = true;
    } else if (requested > 0) {
        no = requested;
    } else {
        no = m_nCount + 1;
    }
    // A pooled number leaves the pool even when the check below finds it taken.
    if (fromPool)
        m_pool.erase(m_pool.begin());

    // Image numbers must stay unique: a number that is taken already (possible
    // after refused profile entries replaced the pool) gives way to the lowest
    // free one.
    std::array<bool, kMaxLogoFiles + 1> used{};
    for (const QString &text : std::as_const(m_list.m_arrNo)) {
        const int n = NumberOfEntry(text);
        if (n >= 1 && n <= kMaxLogoFiles)
            used[static_cast<size_t>(n)] = true;
    }
    // For example, with entries 1, 2 and 4, an empty pool and m_nCount 3, the candidate 4 is used,
    // so the lowest free number, 3, is chosen.
    if (no >= 1 && no <= kMaxLogoFiles && !used[static_cast<size_t>(no)])
        return no;
    for (int n = 1; n <= kMaxLogoFiles; ++n) {
        if (!used[static_cast<size_t>(n)]) {
            // The chosen free number also leaves the pool so it cannot be handed out twice.
            const auto it = std::find(m_pool.begin(), m_pool.end(), n);
            if (it != m_pool.end())
                m_pool.erase(it);
            return n;
        }
    }
    return no; // unreachable: at most 254 entries exist here
}

void CProcess::RemoveFile(int number)
{
    CLogoFiles &list = m_list;
    long long total = list.m_nTotalBytes;
    int index = -1;
    // The first entry with that number is removed; a number not in the list changes nothing.
    for (int i = 0; i < list.EntryCount(); ++i) {
        if (NumberOfEntry(list.m_arrNo[i]) == number) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return;

    m_nCount = std::max(m_nCount - 1, 0);
    // The pool stays sorted and free of duplicates.
    if (!std::binary_search(m_pool.begin(), m_pool.end(), number))
        m_pool.insert(std::lower_bound(m_pool.begin(), m_pool.end(), number), number);
    // The size text is read back through NumberOfEntry, and the total is floored at 0.
    total = std::max<long long>(total - NumberOfEntry(list.m_arrSize[index]), 0);
    list.m_arrNo.removeAt(index);
    list.m_arrName.removeAt(index);
    list.m_arrSize.removeAt(index);
    list.m_arrPath.removeAt(index);
    // The centre flags of the following entries move up with them.
    auto &flags = list.m_nCenter;
    // The flag for the entry at array index i sits at i + 1, and m_nCenter[0] is kept apart.
    // Removing index 0 therefore moves flags 2.. down to 1.., and the last flag is cleared.
    std::move(flags.begin() + index + 2, flags.end(), flags.begin() + index + 1);
    flags.back() = 0;

    list.m_strCount = FormatCount(m_nCount);
    list.m_strKByte = FormatKByte(static_cast<long>(total), list.m_nMaxKB);
    list.m_nTotalBytes = static_cast<int>(total);
    m_nTotal = list.m_nTotalBytes;
}

bool CProcess::OpenFiles()
{
    m_notAdded.clear();
    QStringList paths;
    // With no dialog installed, the open counts as cancelled. A cancel returns true, while a
    // confirmed but empty choice returns false.
    const bool confirmed = g_fileDialog ? g_fileDialog(paths) : false;
    if (!confirmed)
        return true;
    if (paths.isEmpty())
        return false;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // The walk stops at the first file refused, keeping it and the files after it in
        // m_notAdded.
        if (!AddFile(0, paths[i])) {
            m_notAdded = paths.mid(i);
            break;
        }
    }
    return true;
}

void CProcess::TakeRefused()
{
    CLogoFiles &list = m_list;
    if (list.m_nFailCount <= 0)
        return;
    // The recorded refused numbers replace the whole pool, sorted and deduplicated, so the next
    // additions take them lowest first.
    m_pool.assign(list.m_nFailNo.begin(), list.m_nFailNo.begin() + list.m_nFailCount);
    std::sort(m_pool.begin(), m_pool.end());
    m_pool.erase(std::unique(m_pool.begin(), m_pool.end()), m_pool.end());
    list.m_nFailCount = 0;
    list.m_nFailNo.fill(0);
}

void CProcess::SyncCount()
{
    m_nCount = m_list.EntryCount();
}

void SetLogoDefaults(int model)
{
    g_nMaxWidth = LogoWidthOf(model);
    g_nThreshold = 128;
}

bool NeedsNvNotice(int model, const QString &kbyteText)
{
    // Only a model with less NV memory than the list may fill is warned.
    const int nvKB = NvKBOf(model);
    // Reads the used KB from texts such as " 90 / 128 KByte" as 90.
    return nvKB < kLogoMaxKB && LeadingNumber(kbyteText) > nvKB;
}

bool ShowNvNoticeIfNeeded(int model, const QString &kbyteText)
{
    if (!NeedsNvNotice(model, kbyteText))
        return false;
    ShowMessage(QString::fromUtf8(kNvNoticeText), MsgButtons::Ok, MsgIcon::None,
                QString::fromUtf8(kNvNoticeCaption));
    return true;
}

int LoadLogoListFromProfile(CProcess &process)
{
    CLogoFiles &list = process.List();
    process.ResetList();
    // m_nCenter[0] ends up holding the last key number that passed the probe.
    list.m_nCenter[0] = 0;
    list.ClearEntries();
    StoreZeroTexts(list);
    int loaded = 0;
    // The upload writes at most 255 keys; a longer list cannot be numbered.
    for (int k = 1; k <= kMaxLogoFiles; ++k) {
        const QString path =
            AppProfile().GetProfileString(QString::fromLatin1(kLogoSection), LogoKey(k));
        // Keys must be consecutive: a gap ends the list.
        if (path.isEmpty())
            break;
        const ImageCheck check = ProbeImage(path);
        if (!check.Ok()) {
            // The list would end there without a word: a file that grew
            // beyond what can be converted is named.
            if (check.TooLarge())
                ShowImageTooLarge(path, check.size);
            break;
        }
        // Set once any key probes well, and cleared below when none did.
        AppProfile().m_bLogoInit = true;
        list.m_nStored = k;
        list.m_nCenter[0] = k;
        // loaded and m_nStored count this key whether or not AddDecodedFile takes it. A file
        // refused for space leaves its number in m_nFailNo.
        process.AddDecodedFile(k, path, check.size.width(), check.size.height());
        loaded = k;
    }
    if (loaded == 0)
        AppProfile().m_bLogoInit = false;
    return loaded;
}

int ReloadLogoListFromProfile(CProcess &process)
{
    CLogoFiles &list = process.List();
    // Unlike the first load, a file that fails its probe does not stop the walk; only an empty key
    // does. m_bLogoInit and m_nCenter are left unchanged.
    list.ClearEntries();
    process.ResetList();
    StoreZeroTexts(list);
    int read = 0;
    for (int k = 1; k <= kMaxLogoFiles; ++k) {
        const QString path =
            AppProfile().GetProfileString(QString::fromLatin1(kLogoSection), LogoKey(k));
        if (path.isEmpty())
            break;
        read = k;
        list.m_nStored = k;
        process.AddFile(k, path);
    }
    return read;
}

void MakeNVData(CBmp2NV &conv, CLogoFiles &list, int flagIndex, bool dither)
{
    // Centring needs a flag of exactly 1 and an index in 1..kMaxLogoFiles; index 0 never centres.
    const bool centre = flagIndex >= 1 && flagIndex <= kMaxLogoFiles &&
                        list.m_nCenter[static_cast<size_t>(flagIndex)] == 1;
    conv.MakeNVRaster(centre, dither);
    // The margin bytes of the converted raster are added to the list's total, on top of the
    // estimate.
    list.m_nTotalBytes += conv.m_nMarginBytes;
}
