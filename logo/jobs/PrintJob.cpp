/*
 * Turns a selection text into a print list and prints stored logos one per tick. CheckPrintRange
 * validates the text, MakePrintList encodes it into the form of m_arrPrintRange, and PrintOrder
 * expands such a list into logo numbers. PrintJob::Tick either walks every number from 1 to 255
 * through PrintNext, or walks the list through m_nListPos, m_nCur and m_nEnd with PrintLogo. Both
 * go through Send and WriteBytes, which set m_bError on a failed write so that later ticks return
 * Failed. Run drives Tick at a fixed pace until it finishes, fails or is stopped.
 */
#include "logo/jobs/PrintJob.h"

#include "core/Clock.h"
#include "core/StopFlag.h"
#include "logo/jobs/LogoCommands.h"
#include "logo/jobs/LogoConnection.h"
#include "logo/jobs/LogoList.h"
#include "core/UserPrompts.h"
#include "core/MsgCatalog.h"
#include "core/MsgNumbers.h"
#include "logo/protocol/NvCommands.h"
#include "ports/Transport.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kFirstRangeEntry = 256; // print list entries above this are single logos

// The number the text starts with, as its leading decimal digits read; 0
// when there are none. Long digit strings stop growing past any logo number.
int LeadingDigits(const QString &text)
{
    int value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        // The cap keeps value * 10 from overflowing: "99999999" stays at 100000, which
        // IsLogoNumber then refuses like any number past 255.
        value = std::min(value * 10 + (c.unicode() - '0'), 100000);
    }
    return value;
}

bool IsLogoNumber(int n)
{
    return n >= 1 && n <= kPrintAllCount;
}

struct Item {
    int start;
    int end; // == start for a single logo
    bool range;
};

Item ReadItem(const QString &item)
{
    const qsizetype dash = item.indexOf(QLatin1Char('-'));
    if (dash < 0) {
        const int n = LeadingDigits(item);
        return {n, n, false};
    }
    // An open end takes the outer limit: "-7" reads as 1..7, "5-" as 5..255, and a lone "-" as
    // 1..255. Only the first dash splits the item.
    const int start = dash == 0 ? 1 : LeadingDigits(item);
    const int end = dash == item.size() - 1 ? kPrintAllCount : LeadingDigits(item.mid(dash + 1));
    return {start, end, true};
}

// The text is a copy, so the caller's string keeps its commas: ",3," becomes "3" here only.
QStringList ItemsOf(QString text)
{
    if (text.startsWith(QLatin1Char(',')))
        text.remove(0, 1);
    if (text.endsWith(QLatin1Char(',')))
        text.chop(1);
    return text.split(QLatin1Char(','));
}

} // namespace

bool CheckPrintRange(const QString &text)
{
    for (const QChar c : text) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!digit && c != QLatin1Char(',') && c != QLatin1Char('-'))
            return false;
    }
    if (text.contains(QLatin1String(",,")) || text.contains(QLatin1String("--")))
        return false;
    if (text.isEmpty() || text == QLatin1String(","))
        return false;
    const QStringList items = ItemsOf(text);
    for (const QString &text_item : items) {
        const Item item = ReadItem(text_item);
        if (!IsLogoNumber(item.start) || !IsLogoNumber(item.end))
            return false;
    }
    return true;
}

bool MakePrintList(const QString &text, QStringList &printRange, int &printCount)
{
    printRange.clear();
    printCount = 0;
    if (!CheckPrintRange(text)) {
        ShowMessage(MsgText(kMsgBadNvImageNumber), MsgButtons::Ok, MsgIcon::Warning);
        return false;
    }
    for (const QString &text_item : ItemsOf(text)) {
        const Item item = ReadItem(text_item);
        if (!item.range) {
            // Example "3,7-5": "3" gives "259" and count 1; "7-5" is stored ascending as "5","7"
            // and adds 3, so the list is 259,5,7 with printCount 4.
            printRange.append(QString::number(item.start + kFirstRangeEntry));
            printCount += 1;
        } else {
            printRange.append(QString::number(std::min(item.start, item.end)));
            printRange.append(QString::number(std::max(item.start, item.end)));
            printCount += std::abs(item.end - item.start) + 1;
        }
    }
    return true;
}

std::vector<int> PrintOrder(const QStringList &printRange)
{
    std::vector<int> order;
    for (qsizetype i = 0; i < printRange.size(); ++i) {
        const int v = printRange[i].toInt();
        // A value above 256 is a single logo; any other value starts a range whose end is the next
        // element. A start with no element after it is dropped. Example 259,5,7 gives 3,5,6,7.
        if (v > kFirstRangeEntry) {
            order.push_back(v - kFirstRangeEntry);
        } else if (i + 1 < printRange.size()) {
            const int end = printRange[++i].toInt();
            for (int n = v; n <= end; ++n)
                order.push_back(n);
        }
    }
    return order;
}

// For Range::All the job always counts 255 logos, whatever the list holds; otherwise it takes the
// count that the list recorded.
PrintJob::PrintJob(PrinterLink &link, const CLogoFiles &list, Range range, std::uint8_t quality,
                   bool header)
    : m_link(link), m_list(list), m_nRange(range), m_nQuality(quality), m_nHeader(header),
      m_nJobCount(range == Range::All ? kPrintAllCount : list.m_nJobCount)
{}

PrintJob::TickResult PrintJob::Tick()
{
    if (m_bError)
        return TickResult::Failed;
    const QStringList &list = m_list.m_arrPrintRange;
    const bool listLeft = m_nListPos < list.size();
    const bool done = m_nPrinted >= m_nJobCount ||
                      (m_nRange == Range::Selection && m_nCur >= m_nEnd && !listLeft);
    // A cancelled job ends at once, without the closing pause that a completed one gets.
    if (m_bCancel)
        return TickResult::Finished;
    if (done) {
        // A stop request ends the printer's second early: nothing follows.
        PauseUnlessStopped(kPrintEndPauseMs);
        return TickResult::Finished;
    }
    if (m_nRange == Range::All) {
        PrintNext();
    } else if (m_nCur == m_nEnd && listLeft) {
        const int v = list[m_nListPos].toInt();
        if (v <= kFirstRangeEntry) {
            m_nCur = v;
            m_nEnd = list.value(m_nListPos + 1).toInt();
            ++m_nListPos;
        } else {
            m_nCur = m_nEnd = v - kFirstRangeEntry;
        }
        ++m_nListPos;
        PrintLogo(m_nCur);
    } else {
        ++m_nCur;
        PrintLogo(m_nCur);
    }
    return m_bError ? TickResult::Failed : TickResult::Printed;
}

void PrintJob::PrintNext()
{
    // The first command is built for number 1. Later ticks reuse it, refreshing only the quality
    // byte, while byte 2 carries the number. That byte is advanced only after a successful send.
    if (m_byCmd.isEmpty())
        m_byCmd = NvPrintImage(1, m_nQuality);
    else
        m_byCmd[3] = static_cast<char>(m_nQuality);
    const int number = static_cast<std::uint8_t>(m_byCmd[2]);
    if (!Send(number))
        return;
    Printed();
    m_byCmd[2] = static_cast<char>(number + 1);
}

void PrintJob::PrintLogo(int number)
{
    m_byCmd = NvPrintImage(static_cast<std::uint8_t>(number), m_nQuality);
    if (!Send(number))
        return;
    Printed();
}

bool PrintJob::Send(int number)
{
    // The header line goes before its command, and neither is sent once the job is cancelled.
    if (m_nHeader && !m_bCancel && !WriteBytes(LogoHeaderText(number), false))
        return false;
    if (!m_bCancel && !WriteBytes(m_byCmd, true))
        return false;
    return true;
}

bool PrintJob::WriteBytes(const QByteArray &bytes, bool command)
{
    const int length = static_cast<int>(bytes.size());
    const int result = m_link.Write(bytes.constData(), length);
    if (WroteAll(result, length))
        return true;
    // A print command cut off would take the next bytes for its number and
    // size, so the part that went is ended; a header line is text, and a part
    // of it is no command.
    if (command)
        SendRest(m_link, CommandRest(bytes, BytesSent(result, length)));
    m_bError = true;
    // A write that a stop request gave up is told by the job's owner.
    if (!StopRequested())
        ShowMessage(MsgText(kMsgTransmitError), MsgButtons::Ok, MsgIcon::Warning);
    return false;
}

void PrintJob::Printed()
{
    ++m_nPrinted;
    if (m_onProgress)
        m_onProgress(m_nPrinted, QString::asprintf("Printing... %d/255", m_nPrinted));
}

bool PrintJob::Run(const std::function<bool()> &stop)
{
    for (;;) {
        // The pause comes before every tick, including the first, so commands stay 300 ms apart.
        // The stop callback is asked after the pause, just before the tick that would send.
        PauseMs(kPrintTickMs);
        if (stop && stop()) {
            Cancel();
            return false;
        }
        const TickResult result = Tick();
        // A Finished result after a cancel reports false, so only a job that ran to the end
        // returns true.
        if (result == TickResult::Finished)
            return !m_bCancel;
        if (result == TickResult::Failed)
            return false;
    }
}
