// Fuzzes the user setup's reply records and what the dialog makes of them.
// Input: a model byte, a count byte and that many split lengths, then either
// (first bit of the model byte) records to send, each a number byte, a byte
// of leading zeros, a text (a length byte and its bytes) and bytes of noise
// before the next one (a length byte and its bytes), or the printer's bytes
// as they stand.
//
// The parser gives the same records whatever the split (its state handed on
// between the pieces); records made from the input come back as they were
// sent, through any noise without a header byte; no record is longer than the
// parser keeps. Each record decodes to a text that fits its buffer; a value
// the dialog does not know, or a text its setting cannot read, changes
// nothing; a value applied twice is applied once; lists get an entry they
// have; the values make a write frame of whole items whose customize code is
// the one the values hold, and no frame while the margin or the code has not
// been given or the code is not hexadecimal.

#include "tests/support/FuzzInput.h"
#include "usersetup/protocol/SetupProtocol.h"

#include <vector>

namespace {

struct Sent {
    std::uint8_t number;
    QByteArray text;
};

std::vector<SetupRecord> Parse(const QByteArray &stream, const std::vector<int> &splits)
{
    std::vector<SetupRecord> records;
    SetupReplyParser parser;
    SetupRecord record;
    qsizetype at = 0;
    for (std::size_t piece = 0; at < stream.size(); ++piece) {
        const qsizetype length = splits.empty() ? stream.size() : splits[piece % splits.size()];
        // The state carried from one piece to the next is all of the parser's.
        SetupReplyParser next = parser;
        for (qsizetype i = at; i < std::min(stream.size(), at + length); ++i) {
            if (next.Feed(static_cast<std::uint8_t>(stream[i]), record))
                records.push_back(record);
        }
        parser = next;
        at += length;
    }
    return records;
}

bool InList(int index, const QStringList &list)
{
    return index >= -1 && index < list.size();
}

void CheckValues(const SetupValues &v)
{
    FUZZ_CHECK(InList(v.codePage, CodePageList()));
    FUZZ_CHECK(InList(v.bellType, BellTypeList()));
    FUZZ_CHECK(InList(v.printSpeed, PrintSpeedList()));
    FUZZ_CHECK(v.bellTimes >= -1 && v.bellTimes <= 4);
    FUZZ_CHECK(v.colorDensity >= -1 && v.colorDensity <= 2);
    FUZZ_CHECK(v.receiveBuffer >= -1 && v.receiveBuffer <= 3);
    for (int radio : {v.paperWidth, v.paperColumn, v.paperType, v.waterMark, v.cutPosition,
                      v.drawerOnCut, v.boldKorean, v.drawerSelfTest, v.stopBits, v.cutMode})
        FUZZ_CHECK(radio >= -1 && radio <= 1);
}

void CheckFrame(SetupValues values)
{
    const QStringList buffers = {QStringLiteral("64"), QStringLiteral("32"), QStringLiteral("20"),
                                 QStringLiteral("4")};
    const bool whole =
        MissingForWrite(values).empty() && IsCustomizeCodeValid(values.customizeCode);
    const WriteFrame frame = BuildWriteFrame(values, buffers);
    const QByteArray &b = frame.bytes;
    // A margin or code the replies did not give is never made up.
    FUZZ_CHECK(whole == !b.isEmpty());
    if (!whole)
        return;
    FUZZ_CHECK(b.size() >= 6 + 3 + 6);
    FUZZ_CHECK(b.startsWith(QByteArray("\x1d\x28\x45", 3)) && b[5] == 0x05);
    FUZZ_CHECK(static_cast<std::uint8_t>(b[3]) + 256 * static_cast<std::uint8_t>(b[4]) ==
               b.size() - 5);
    // Items of three bytes, then the customize code's six.
    FUZZ_CHECK((b.size() - 6 - 6) % 3 == 0);
    const qsizetype code = b.size() - 6;
    FUZZ_CHECK(static_cast<std::uint8_t>(b[code]) == 0xFF && b[code + 5] == 0x04);
    std::uint32_t written = 0;
    for (int i = 4; i >= 1; --i)
        written = written << 8 | static_cast<std::uint8_t>(b[code + i]);
    const std::optional<std::uint32_t> held = HexToValue(values.customizeCode);
    FUZZ_CHECK(held && *held == written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput in(data, size);
    const std::uint8_t how = in.Byte();
    const int model = how >> 1 & 7;
    std::vector<int> splits;
    for (int n = in.Byte() % 16; n > 0; --n)
        splits.push_back(in.Byte() % 40 + 1);

    QByteArray stream;
    std::vector<Sent> sent;
    if (how & 1) {
        while (!in.Empty()) {
            const std::uint8_t number = in.Byte();
            const int zeros = in.Byte() % 3;
            QByteArray text = in.Piece().left(SetupReplyParser::kMaxText);
            text.replace('\0', '\x01');
            // A header inside a text starts the next record.
            text.replace('\x37', '\x36');
            QByteArray noise = in.Piece();
            noise.replace('\x37', '\x36');
            QByteArray digits = QByteArray::number(number);
            digits =
                QByteArray(std::max<qsizetype>(0, std::min<qsizetype>(zeros, 3 - digits.size())),
                           '0') +
                digits;
            stream += QByteArray("\x37\x27", 2) + digits + '\x1f' + text + '\0' + noise;
            sent.push_back({number, text});
        }
    } else {
        stream = in.Rest();
    }

    const std::vector<SetupRecord> whole = Parse(stream, {});
    const std::vector<SetupRecord> pieces = Parse(stream, splits);
    FUZZ_CHECK(whole.size() == pieces.size());
    for (std::size_t i = 0; i < whole.size(); ++i)
        FUZZ_CHECK(whole[i].number == pieces[i].number && whole[i].text == pieces[i].text);
    if (how & 1) {
        FUZZ_CHECK(whole.size() == sent.size());
        for (std::size_t i = 0; i < sent.size(); ++i)
            FUZZ_CHECK(whole[i].number == sent[i].number && whole[i].text == sent[i].text);
    }

    SetupValues values;
    for (const SetupRecord &record : whole) {
        FUZZ_CHECK(record.text.size() <= SetupReplyParser::kMaxText);
        const std::optional<DecodedReply> reply = DecodeReply(record);
        FUZZ_CHECK(reply.has_value() <= IsReadableReply(record));
        if (!reply)
            continue;
        FUZZ_CHECK(reply->number == record.number);
        FUZZ_CHECK(!reply->hasBuffer || reply->buffer.size() < kSetupTextBufferSize);
        const SetupValues before = values;
        if (!ApplyDecodedReply(values, *reply, model)) {
            FUZZ_CHECK(values == before);
            continue;
        }
        SetupValues twice = values;
        ApplyDecodedReply(twice, *reply, model);
        FUZZ_CHECK(twice == values);
        CheckValues(values);
    }
    CheckFrame(values);
    return 0;
}
