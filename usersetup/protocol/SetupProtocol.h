#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// The printer's configuration protocol (GS ( E): frames, the write items'
// encodings, the reply records and how their values read. No widgets, no ports.

QByteArray SetupInFrame();                // 1D 28 45 03 00 01 49 4E
QByteArray SetupOutFrame();               // 1D 28 45 04 00 02 4F 55 54
QByteArray SetupRequestFrame(int number); // 1D 28 45 02 00 06 a
QByteArray AsbOffFrame();                 // 1D 61 00

// Setting numbers.
enum SetupNumber : int {
    kSetNvUserMemory = 1,
    kSetNvGraphicMemory = 2,
    kSetPaperWidth = 3,
    kSetPaperType = 116,
    kSetColorDensity = 118,
    kSetFontSelect = 195,
    kSetUpsidePrint = 197,
    kSetKbOperation = 198,
    kSetWifiKeep = 199,
    kSetEmulation = 204,
    kSetKitchenBell = 205,
    kSetAutoCut = 206,
    kSetSelfTest = 207,
    kSetDensity = 208,
    kSetUsbMode = 210,
    kSetLcdPassword = 214,
    kSetWaterMark = 242,
    kSetCutPosition = 243,
    kSetDrawerOnCut = 244,
    kSetBell = 245,
    kSetCodePage = 246,
    kSetCutMode = 247,
    kSetBoldKorean = 248,
    kSetPrintSpeed = 249,
    kSetLeftMargin = 250,
    kSetDrawerSelfTest = 251,
    kSetReceiveBuffer = 252,
    kSetStopBits = 253,
    kSetCustomizeCode = 255,
};

// The values of the advanced dialog's controls. A radio group is 0 for its
// first button and 1 for its second; radio groups and list indexes are -1
// while they have no value, and only settings with a value are written. The
// left margin and the customize code go into every write frame, so they too
// start without a value (no margin, an empty code) and a frame is made only
// once both were read from the printer or given by the user.
struct SetupValues {
    int nvUserMemory = -1;    // "64".."320"
    int nvGraphicMemory = -1; // "0".."384"
    int paperWidth = -1;      // 80mm / 58mm
    int paperColumn = -1;     // "30 Column" / "32 Column"
    int paperType = -1;       // Black / 2Color
    int colorDensity = -1;    // LIGHT / MEDIUM / DARK
    int waterMark = -1;       // Disable / Enable
    int imageNo = 1;
    int cutPosition = -1; // OFF / ON
    int lines = 0;
    int drawerOnCut = -1; // Disable / Enable
    int bellType = -1;    // the six bell entries
    int bellTimes = -1;   // "1".."5"
    int codePage = -1;    // index into the code page list
    int boldKorean = -1;  // OFF / ON
    int printSpeed = -1;  // "220", "200", "180", "150"
    std::optional<int> leftMargin;
    int drawerSelfTest = -1; // Enable / Disable
    int receiveBuffer = -1;  // index into the receive buffer list
    int stopBits = -1;       // ONE / TWO
    QString customizeCode;   // empty: no value
    int fontSelect = -1;     // STD / KOR
    int upsidePrint = -1;    // Enable / Disable
    int kbOperation = -1;    // Internal KB / Board Buzzer
    int wifiKeep = -1;       // Enable / Disable
    int emulation = -1;      // EPSON / STAR
    int kitchenBell = -1;    // OFF / ON
    int autoCut = -1;        // ON / OFF
    int selfTest = -1;       // Self-Test / HexaDump
    int density = -1;        // LEVEL 1..4
    int usbMode = -1;        // USB / COM
    int lcdPassword = -1;    // Reset / Don't touch
    int cutMode = -1;        // Partial / Full Cut

    // Nothing has a value: no radio group or list, the margin absent or 0,
    // the code absent or "0".
    bool IsEmpty() const;
    bool operator==(const SetupValues &) const = default;
};

// Lists shown by the dialog.
const QStringList &CodePageList();   // "0| PC437 (USA, Std Europe)" ...
const QStringList &BellTypeList();   // "VELTO Bell" ...
const QStringList &PrintSpeedList(); // "220", "200", "180", "150"
const QStringList &NvUserMemoryList();
const QStringList &NvGraphicMemoryList();
// The number that begins a code page entry, -1 when there is none.
int CodePageNumber(const QString &entry);
// The first entry with that number, -1 when none.
int CodePageIndex(int number);
// The bell type code of entry 0..5 (1, 2, 3, 4, 0, 5).
int BellTypeCode(int entry);
// The entry a reply's code character selects.
int BellEntryForCode(unsigned char code);

// The receive buffer entries of the profile that can be offered: a number of
// one or two digits.
bool IsReceiveBufferEntry(const QString &text);

// Upper-cases text and reads it as up to 8 hexadecimal digits; nullopt for a
// longer text or one with another character.
std::optional<std::uint32_t> HexToValue(const QString &text);

// Reads the leading decimal digits of text (0 when there are none).
long long LeadingNumber(const QByteArray &text);

// The left margin a reply's value text gives: the first digit is the high
// byte, the other digits the low byte.
int LeftMarginFromReply(const QByteArray &text);

struct WriteFrame {
    QByteArray bytes;
    bool hasStopBits = false; // item 253 is in it
    bool hasUsbMode = false;  // item 210 is in it
};

// The settings every write frame carries (the left margin, 250, and the
// customize code, 255) that have no value; a frame is made only when none is
// missing.
std::vector<int> MissingForWrite(const SetupValues &values);

// A left margin the printer can take: 0..512 dots.
bool IsLeftMarginInRange(int margin);

// A customize code a frame can carry: up to 8 hexadecimal digits. An empty
// code passes here: it has no value, which MissingForWrite tells.
bool IsCustomizeCodeValid(const QString &code);

// The write frame (function 5) for the values: every setting with a value in
// the program's order, then always the left margin and the customize code.
// The second-colour density without a value becomes MEDIUM when the paper
// type is written. receiveBuffers is the dialog's receive buffer list. Empty
// bytes when MissingForWrite names a setting or the customize code is not
// valid: nothing is made up for either, and a typing mistake never replaces
// the printer's code with 0.
WriteFrame BuildWriteFrame(SetupValues &values, const QStringList &receiveBuffers);

// The numbers asked for, in order, on serial and USB ports (18), on the
// network (17, without 253) and on the parallel port (17).
const std::vector<int> &SerialGetOrder();
const std::vector<int> &EthernetGetOrder();
const std::vector<int> &ParallelGetList();

// One reply record: 37 27, the number in ASCII digits, 1F, the value text, 00.
struct SetupRecord {
    std::uint8_t number = 0;
    QByteArray text;
};

// The reply parser's state machine, fed one byte at a time in any split. A
// record whose value text runs past kMaxText characters is dropped and the
// parser waits for the next header. A record cut off and followed by the next
// record's header and identifier (37 27, which no setting number or value
// text holds) is dropped, and the new record is read from there: joining the
// two would hand one setting the other's bytes.
class SetupReplyParser {
public:
    static constexpr int kMaxText = 99;
    // True when byte completed a record, which is then in record.
    bool Feed(std::uint8_t byte, SetupRecord &record);
    void Reset();

private:
    bool m_bHeader = false;
    bool m_bIdentifier = false;
    std::uint8_t m_number = 0;
    int m_digits = 0;
    QByteArray m_text;
    std::uint8_t m_previous = 0; // the byte before, inside a record
};

// The size of the text buffers through which decoded value texts reach the
// dialog; longer texts are cut to fit, with room for the terminator.
constexpr int kSetupTextBufferSize = 15;

// What a record hands to the dialog: WM_USER+3's lParam and, for the settings
// that have one, the text for the setting's buffer.
struct DecodedReply {
    std::uint8_t number = 0;
    qintptr lParam = 0;
    bool hasBuffer = false;
    QByteArray buffer;
};

// Whether a reply's value text is one the reading of its setting gives a
// meaning to: a decimal number for the settings read as numbers or by their
// first digit, one of the listed texts where the table lists them, a code
// page of the list. An empty text, a text with another character or a value
// the table does not list is no answer, so that nothing the printer did not
// say is shown or written back; the readings' fall-backs to a default (index
// 0, index 6, Enable, TWO) are reached only by numbers.
bool IsReadableReply(const SetupRecord &record);

// The parser thread's decoding of one record; nullopt when no message goes
// out, which is also the case for a reply IsReadableReply refuses.
std::optional<DecodedReply> DecodeReply(const SetupRecord &record);

// Applies a decoded reply to the values as the dialog does (WM_USER+3). model
// is the printer model index (the print speed reading depends on it). Returns
// false when the number is not one the dialog knows.
bool ApplyDecodedReply(SetupValues &values, const DecodedReply &reply, int model);

// Takes the value of one setting away, as if no reply had come for it: the
// members a reply of that number sets go back to having no value. The print
// speed is kept on models whose reply does not set it.
void ClearSetting(SetupValues &values, int number, int model);

// The values the Default button sets; the rest keep theirs. korean: the
// system's language is Korean.
void ApplyDefaults(SetupValues &values, bool korean);

// The test page, one write a piece.
std::vector<QByteArray> TestPagePieces(bool korean);
