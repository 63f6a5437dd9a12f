#pragma once

#include "logo/protocol/Bmp2NV.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <vector>

constexpr int kMaxLogoFiles = 255;
constexpr int kLogoMaxKB = 384;

// Filter of the file dialog that picks logo images (the dialog framework's
// syntax: pairs of "description|patterns", ending in "||").
extern const char *const kLogoFileFilter;
// Notice shown when a PALDO-100 list needs more than its NV memory, and its caption.
extern const char *const kNvNoticeText;
extern const char *const kNvNoticeCaption;
extern const char *const kLogoSection; // profile section of the logo list: "LOGO"

// The process-wide list of logo images: parallel arrays, one entry per image.
struct CLogoFiles {
    QStringList m_arrNo;   // image number, "%3d" (1..255)
    QStringList m_arrName; // file name
    QStringList m_arrSize; // estimated raster bytes, "%15d"
    QStringList m_arrPath; // full path
    QStringList m_arrPrintRange;
    QString m_strCount; // "%3d / 255"
    QString m_strKByte; // "%3ld / %3d KByte"
    int m_nSelected = -1;
    int m_nActivePage = -1;
    int m_nMaxKB = kLogoMaxKB;
    int m_nStored = 0;
    int m_nTotalBytes = 0;
    int m_nJobCount = -1;
    std::array<int, kMaxLogoFiles> m_nOrder{};
    int m_nFailCount = 0;
    std::array<int, kMaxLogoFiles> m_nFailNo{};
    // Element 0: number of "Logofile%d" keys in the profile; element i: centre
    // flag of list entry i - 1.
    std::array<int, kMaxLogoFiles + 1> m_nCenter{};

    int EntryCount() const { return static_cast<int>(m_arrNo.size()); }
    // Empties the four parallel arrays (the wizard does this when it closes).
    void ClearEntries();
};

extern CLogoFiles g_strLogoFiles;

// The file dialog of OpenFiles: fills the chosen paths and returns whether the
// dialog was confirmed. The wizard installs the real dialog.
using LogoFileDialog = std::function<bool(QStringList &paths)>;
void SetLogoFileDialog(LogoFileDialog dialog);

// Estimated raster bytes of a w x h image shrunk to maxWidth (without centring).
int EstimateRasterBytes(int width, int height, int maxWidth);
// "%3ld / %3d KByte": used kilobytes rounded up, and the capacity.
QString FormatKByte(long totalBytes, int maxKB);
// "%3d / 255".
QString FormatCount(int count);
// The text after the last '/' or backslash of a path.
QString FileNameOfPath(const QString &path);

// The refusal of an image file too large to convert: the file, its size in
// pixels and the limit, in the catalogue's language.
QString ImageTooLargeText(const QString &path, const QSize &size);
// Shows that refusal in a message box (warning icon, the application's caption).
void ShowImageTooLarge(const QString &path, const QSize &size);

// The list editor: adds, removes and numbers the entries of a list (the
// wizard's and prtool-cli's is g_strLogoFiles), keeping the total of the
// estimates and a pool of free image numbers.
class CProcess {
public:
    explicit CProcess(CLogoFiles &list);
    virtual ~CProcess() = default;

    void ResetList();
    // Appends one image; number 0 asks for a new number, a positive number is
    // the profile key the path came from. A file that does not decode is
    // refused without a word, one too large to convert with a message.
    bool AddFile(int number, const QString &path);
    // As AddFile, for a file already decoded to width x height.
    bool AddDecodedFile(int number, const QString &path, int width, int height);
    // Removes the entry with that image number and frees the number.
    void RemoveFile(int number);
    // Runs the file dialog and adds the chosen files until one is refused.
    // False only when the dialog was confirmed with no file.
    bool OpenFiles();
    // The files the last OpenFiles was given but did not add: the refused
    // one and those after it.
    const QStringList &NotAdded() const { return m_notAdded; }
    // Numbers refused from the profile for lack of space become the pool of
    // free numbers, for the next additions.
    void TakeRefused();
    // The entry count becomes the size of the list.
    void SyncCount();

    int Count() const { return m_nCount; }
    int TotalBytes() const { return m_nTotal; }
    void SetTotalBytes(int total) { m_nTotal = total; }
    int RefusedCount() const { return m_nRefused; }
    const std::vector<int> &FreeNumbers() const { return m_pool; }
    CLogoFiles &List() { return m_list; }

protected:
    // Appends the entry to the four arrays; may throw std::bad_alloc.
    virtual void AppendEntry(const QString &no, const QString &name, const QString &size,
                             const QString &path);

private:
    int NextNumber(int requested);

    CLogoFiles &m_list;
    int m_nTotal = 0;
    int m_nCount = 0;
    int m_nRefused = 0;
    std::vector<int> m_pool; // free numbers, ascending
    QStringList m_notAdded;
};

// Defaults of a wizard opening: the widest image for the model, threshold 128.
void SetLogoDefaults(int model);

// Whether the kilobytes text reads as more than the PALDO-100's NV memory on
// that model.
bool NeedsNvNotice(int model, const QString &kbyteText);
// Shows the notice when NeedsNvNotice; returns whether it was shown.
bool ShowNvNoticeIfNeeded(int model, const QString &kbyteText);

// Builds the raster of the image loaded in conv for list entry flagIndex - 1:
// centred when the entry's flag in list.m_nCenter is set, the margin's bytes
// added to the list's total; error-diffused unless dither is false (then
// thresholded, as CBmp2NV::MakeNVRaster says).
void MakeNVData(CBmp2NV &conv, CLogoFiles &list, int flagIndex, bool dither = true);

// Loads the list from the profile when the wizard opens: "Logofile1",
// "Logofile2", ... in section "LOGO" until the first that does not decode (a
// file too large to convert is named in a message).
// Sets AppProfile().m_bLogoInit, m_nStored and m_nCenter[0]. Returns the number of
// keys loaded.
int LoadLogoListFromProfile(CProcess &process);

// Reloads the list from the profile for the selection page's Reset: keys are
// read until the first empty one, files that do not decode are skipped.
// Returns the number of keys read.
int ReloadLogoListFromProfile(CProcess &process);
