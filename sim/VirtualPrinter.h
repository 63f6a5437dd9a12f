#pragma once

// A virtual PALDO-100 (or TAMRO10): the decoder's sink. It keeps the NV
// memory and the logo values in its state folder, prints text and logos on a
// paper strip and writes each receipt to DIR/paper/NNNN.png.

#include "sim/Flash.h"
#include "sim/NvStore.h"
#include "sim/Paper.h"
#include "sim/SimSetup.h"
#include "sim/SimLog.h"
#include "sim/SimTypes.h"
#include "sim/StreamDecoder.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <string>

namespace prsim {

class SimNetwork;

class VirtualPrinter final : public DecoderSink {
public:
    using ReplyWriter = std::function<void(const std::uint8_t *data, std::size_t size)>;

    // Longest paper kept before a cut, in dot rows (about 2.5 m); a longer
    // strip is written out as it is and a new one begun.
    static constexpr int kMaxPaperRows = 20000;

    VirtualPrinter(const QString &stateDir, const ModelInfo &model, SimLog &log);

    // Creates the state folders and loads the NV memory, the logo values and
    // the paper numbering. False (with a reason) when the folder is unusable.
    bool Start(QString *error);

    // Bytes from the host.
    void Feed(const std::uint8_t *data, std::size_t size);
    // The host's job is over (connection closed, serial line idle): an
    // incomplete command is dropped, and a receipt with something printed on
    // it is written out.
    void EndJob();
    bool InCommand() const { return m_decoder.InCommand(); }
    std::size_t HeldBytes() const { return m_decoder.HeldBytes(); }

    // Where answers (GS I, DLE EOT) go; without a writer they are dropped.
    void SetReplyWriter(ReplyWriter writer) { m_reply = std::move(writer); }

    const NvStore &Nv() const { return m_nv; }
    const LogoValues &Values() const { return m_values; }
    const ModelInfo &Model() const { return m_model; }
    int PapersWritten() const { return m_papersWritten; }
    QString PaperPath(int number) const;
    int NextPaperNumber() const { return m_nextPaper; }

    // DecoderSink
    void Reset() override;
    void Identify(std::uint8_t n) override;
    void RealTimeStatus(std::uint8_t n) override;
    void DefineNv(std::vector<NvImage> images) override;
    void PrintNv(int n, int scaleX, int scaleY) override;
    void SetLogoValues(const LogoValues &values) override;
    void Text(std::uint8_t ch) override;
    void Tab() override;
    void LineFeed() override;
    void FeedLines(int n) override;
    void FeedDots(int n) override;
    void SetAlign(Align align) override;
    void Cut(CutKind kind, const std::string &command) override;
    void Note(const std::string &line) override;
    // The download frame writes its area of the flash (PrinterFlash.cpp).
    void FirmwareBegin(char letter) override;
    void FirmwareData(const std::uint8_t *data, std::size_t size) override;
    void FirmwareEnd(char letter, bool sumOk) override;

    FlashMemory &Flash() { return m_flash; }
    void SetupCommand(const std::vector<std::uint8_t> &payload) override;
    void AutoStatus(std::uint8_t n) override;
    void NetworkQuery() override;
    void NetworkRecord(const std::vector<std::uint8_t> &record) override;

    // The network settings, answered over USB (none: the commands are skipped).
    void SetNetwork(SimNetwork *network) { m_network = network; }
    // The text GS I A answers.
    void SetFirmwareVersion(const std::string &version) { m_firmwareVersion = version; }

    SimSetup &Setup() { return m_setup; }

private:
    void Reply(const std::string &bytes);
    void BeginReceipt();
    void MakeRoom(int rows);
    void PrintLine();
    void FlushLine();
    bool PaperOut(const std::string &why);
    void ClearReceipt();
    bool LoadLogoValues();
    bool SaveLogoValues(QString *error) const;
    std::string ValuesText() const;

    QString m_dir;
    ModelInfo m_model;
    SimLog &m_log;
    SimSetup m_setup;
    SimNetwork *m_network = nullptr;
    std::string m_firmwareVersion = "1.11";
    NvStore m_nv;
    LogoValues m_values;
    StreamDecoder m_decoder;
    Paper m_paper;
    ReplyWriter m_reply;

    std::string m_line;            // characters waiting for LF
    Align m_align = Align::Left;   // ESC a
    bool m_receiptStarted = false; // the top logo (if any) is on the paper
    bool m_ink = false;            // something beyond feeds and automatic logos printed
    FlashMemory m_flash;
    std::vector<std::uint8_t> m_fwData; // the frame being received, at most one area
    int m_nextPaper = 1;
    int m_papersWritten = 0;
};

} // namespace prsim
