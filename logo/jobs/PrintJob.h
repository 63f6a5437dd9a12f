#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class PrinterLink;
struct CLogoFiles;

// One print command every 300 ms; after the last, a second for the printer.
constexpr int kPrintTickMs = 300;
constexpr int kPrintEndPauseMs = 1000;
// "All" prints every number the printer can hold.
constexpr int kPrintAllCount = 255;

// Whether a selection such as "3,5-7,-2" names logos 1..255 only: digits,
// "," and "-"; no ",," or "--"; not empty or a lone ","; one leading and one
// trailing "," dropped; each item a number or a range whose open ends are 1
// and 255.
bool CheckPrintRange(const QString &text);

// The print list of a selection, in the form of m_arrPrintRange: a single
// logo k as k + 256, a range as its lower and upper ends; printCount gets the
// number of logos. A refused selection is told to the user (message 25) and
// gives false.
bool MakePrintList(const QString &text, QStringList &printRange, int &printCount);

// The logos a print list names, in the order they print.
std::vector<int> PrintOrder(const QStringList &printRange);

// Prints stored logos one per tick: every number from 1 to 255, or those of
// the list's m_arrPrintRange, in size m (NvPrintMode), each optionally
// after a header line. The job prints the list's m_nJobCount logos.
class PrintJob {
public:
    enum class Range { All, Selection };
    enum class TickResult { Printed, Finished, Failed };

    PrintJob(PrinterLink &link, const CLogoFiles &list, Range range, std::uint8_t quality,
             bool header);

    // Called after each logo with the number of logos printed and the status.
    std::function<void(int printed, const QString &status)> m_onProgress;

    // One tick: the next logo, or, when all are printed, the closing pause
    // and Finished. A failed write is told to the user (message 42) and gives
    // Failed; nothing more is sent but the rest of a print command that the
    // write cut off.
    TickResult Tick();
    // Nothing more is sent.
    void Cancel() { m_bCancel = true; }
    // Every tick with its pacing, for callers without a dialog; stop, when
    // given, is asked before each tick.
    bool Run(const std::function<bool()> &stop = {});

    int JobCount() const { return m_nJobCount; }

    bool m_bCancel = false;
    bool m_bError = false;
    int m_nPrinted = 0;
    int m_nCur = 0;
    int m_nEnd = 0;
    int m_nListPos = 0;
    QByteArray m_byCmd;

private:
    void PrintNext();
    void PrintLogo(int number);
    // Header and command; false after a write failed.
    bool Send(int number);
    // command: the bytes are a command, which is ended when a write cuts it.
    bool WriteBytes(const QByteArray &bytes, bool command);
    void Printed();

    PrinterLink &m_link;
    const CLogoFiles &m_list;
    Range m_nRange;
    std::uint8_t m_nQuality;
    bool m_nHeader;
    int m_nJobCount;
};
