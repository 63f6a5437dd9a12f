#pragma once

#include "core/Clock.h"
#include "logo/protocol/Bmp2NV.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

class PrinterLink;
struct CLogoFiles;

// Raster bytes per write, and the pause the printer gets after each.
constexpr int kUploadChunkBytes = 512;
constexpr int kUploadChunkPauseMs = 10;
// The pause after the define header, while the printer clears its NV memory.
constexpr int kUploadDefinePauseMs = 500;
// The period of the ticks that send one image each.
constexpr int kUploadTickMs = 10;

// The upload order: list indexes sorted by image number, ascending, by the
// exchange sort the upload has always used. numbers are "%3d" texts.
std::vector<int> MakeUploadOrder(const QStringList &numbers);

// Decodes every image of the list once more before anything is sent;
// the first that no longer decodes is named in a message and the upload is
// refused.
bool CheckImagesDecode(const CLogoFiles &list);
// The refusal for an image file that does not decode.
QString ImageRefusedText(const QString &path);
// The refusal for an image file that gave no picture: too large to convert,
// or not decoded.
QString ImageRefusedText(const QString &path, const ImageCheck &check);

// Writes every image of the list into the printer's NV graphics memory
// with one define command, one image per step, in ascending image number:
//   Start   1C 71 n, then a pause of 500 ms ("Erasing...");
//   Step    converts the next image and sends xL xH yL yH and the raster in
//           512-byte writes 10 ms apart (the last write takes the rest, and is
//           empty when the raster is a multiple of 512);
//   Finish  rewrites the profile's "Logofile%d" keys in upload order and
//           sends 1B 40.
// Cancel, or a write that fails, ends the define command instead, from
// wherever the failed write left it: a define header cut off gets its missing
// bytes and a zero block per image (NvDefineHeaderRest); otherwise a block
// header cut off gets its missing bytes (NvBlockHeaderRest), a raster cut off
// or not sent goes as white, and a zero block 00 00 00 00 stands for each
// image not yet sent; then 1B 40. A failed write that does not say how much
// of it went is ended as those builders end an unknown part. All of it is
// tried once, its errors ignored; the profile keeps what it had. The number
// of images is the list's m_nJobCount.
class UploadJob {
public:
    UploadJob(PrinterLink &link, CLogoFiles &list);
    // The list's total goes back to the sum of its estimates.
    ~UploadJob();
    UploadJob(const UploadJob &) = delete;
    UploadJob &operator=(const UploadJob &) = delete;

    // Called with the status text and the raster bytes sent so far whenever
    // either changes.
    std::function<void(const QString &status, int sent)> m_onProgress;

    // Sends the define header and makes its pause.
    bool Start();
    // Whether another image is due.
    bool HasNext() const { return !m_bError && !m_bCancel && m_bStarted && m_nImage < m_nJobCount; }
    // Sends the next image; false when the upload has stopped.
    bool Step();
    // Step in two halves, so that a caller can convert the next image inside
    // the pause before it: LoadNext converts it and sends nothing;
    // SendLoaded sends it, or tells of a file that did not convert.
    void LoadNext();
    bool SendLoaded();
    void Finish();
    // Stops the upload where it is, leaving the printer in a defined state.
    void Cancel();
    // The whole upload with the dialog's pacing, for callers without a
    // dialog; stop, when given, is asked before each image.
    bool Run(const std::function<bool()> &stop = {});

    // Stores the uploaded list in the profile, numbered in upload order;
    // called once the printer confirmed the upload.
    void SaveLogoList();
    // Sum of the estimated raster bytes: the scale of the progress.
    int TotalBytes() const;
    bool Succeeded() const { return m_bFinished && !m_bCancel && !m_bError; }
    // What the printer was sent: the define header (which erases its logos),
    // the define to its end (every image block, real or empty, and 1B 40
    // tried), and how many images went out whole.
    bool DefineSent() const { return m_bDefineSent; }
    bool DefineEnded() const { return m_bDefineEnded; }
    int ImagesDefined() const { return m_nDefined; }

    int m_nSent = 0;
    bool m_bCancel = false;
    bool m_bError = false;
    CBmp2NV m_Bmp2NV;
    int m_nImage = 0;
    int m_nOrderPos = -1;
    QByteArray m_byCmd;
    int m_nSeq = 0;
    int m_nJobCount = 0;
    // How the images are converted: error diffusion (the wizard's only way),
    // or plain thresholding for callers that ask for it before Start.
    bool m_bDither = true;

private:
    // The define header without its pause.
    bool SendDefine();
    void Report(const QString &status);
    QString UpdatingText(const QString &name) const;
    // Sends a raster (or white in its place) in paced chunks; false at the
    // first write that does not take all its bytes.
    bool SendRaster(const std::uint8_t *data, int length, bool report, const QString &name);
    // Logs (when a format is given), ends the define command and tells the
    // user.
    void WriteFailed(const char *logFormat = nullptr, int value = 0);
    void Abort();

    // The header in m_byCmd that a write with this result cut off.
    enum class CutCommand { None, DefineHeader, BlockHeader };
    void CutOff(CutCommand command, int result);
    // The bytes that end the define from where it stands, each tried once;
    // false at the first write that fails.
    bool EndDefine();
    bool WriteOnce(const QByteArray &bytes);

    PrinterLink &m_link;
    CLogoFiles &m_list;
    std::vector<int> m_order;
    bool m_bStarted = false;
    bool m_bDefineSent = false;
    bool m_bFinished = false;
    bool m_bAborted = false;
    int m_nTotalAtStart = 0; // the list's total before centring margins were added to it
    int m_nDone = 0;         // images whose block went out whole
    int m_nDefined = 0;      // of those, images sent as they are (not as white)
    bool m_bDefineEnded = false;
    int m_nRasterLeft = 0; // raster bytes of the image being sent that the printer still expects
    CutCommand m_cut = CutCommand::None;
    int m_nCutSent = 0; // bytes of the cut header that went out, or kSentUnknown
    // The image LoadNext converted: its list index and what decoding it gave.
    int m_nLoadedIndex = -1;
    bool m_bLoaded = false;
    ImageCheck m_loadCheck;
    // The pauses, on deadlines counted from the write before each.
    PaceMark m_pace;
};
