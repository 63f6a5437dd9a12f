// Fuzzes the read-back of a USB printer's answer with its ESC un-escaping
// (ESC '0' is 00, ESC ESC is 1B, ESC and another byte is that byte; an ESC at
// the end of one read pairs with the next read's first byte). The printer is
// a fake device node holding the bytes it sends. Input: a byte for the number
// of reads, one for their size, one choosing how the answer is made, then the
// answer. Made by escaping the input's bytes, the answer reads back as those
// bytes in any split; taken as it stands, an answer without ESC reads back as
// it is, and nothing read back is longer than what was sent.

#include "netcfg/protocol/Eth2Protocol.h"
#include "ports/Ports.h"
#include "tests/support/FakeDevices.h"
#include "tests/support/FuzzInput.h"

#include <QFile>

#include <array>

namespace {

FakeDeviceTree *g_tree = nullptr;
QString g_node;
const char *const kPrinterId = "USB\\VID_1A2B&PID_3C4D";

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_tree = new FakeDeviceTree;
    g_node = g_tree->AddUsbPrinter(0, QStringLiteral("1A2B"), QStringLiteral("3C4D"));
    return g_node.isEmpty() ? 1 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput in(data, size);
    UsbReadBack plan;
    plan.passes = in.Byte() % 8 + 1;
    plan.blockSize = in.Byte() % 64 + 1;
    plan.waitLimit = 0;
    plan.reportProblems = false;
    const std::uint8_t how = in.Byte();
    const QByteArray payload = in.Rest().left(1000);

    // The printer escapes 00 and 1B; now and then it escapes another byte too.
    const bool escaped = (how & 1) != 0;
    QByteArray sent;
    if (escaped) {
        for (int i = 0; i < payload.size(); ++i) {
            const char b = payload[i];
            if (b == '\0')
                sent += "\x1b"
                        "0";
            else if (b == '\x1b')
                sent += "\x1b\x1b";
            else if (b != '0' && ((how >> 1) & 1) && i % 3 == 0)
                sent += QByteArray("\x1b") + b;
            else
                sent += b;
        }
    } else {
        sent = payload;
    }
    {
        QFile node(g_node);
        FUZZ_CHECK(node.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(node.write(sent) == sent.size());
    }

    CPorts port;
    const std::array<const char *, 1> ids{kPrinterId};
    FUZZ_CHECK(port.OpenUsbByIds(ids) == 1);
    FUZZ_CHECK(port.ReadUsbBack(plan) == 1);
    QByteArray got;
    while (!port.m_QueueRead.IsEmpty())
        got += static_cast<char>(port.m_QueueRead.GetByte());
    port.Close();

    const qsizetype reached = static_cast<qsizetype>(plan.passes) * plan.blockSize;
    const QByteArray read = sent.left(reached);
    FUZZ_CHECK(got.size() <= read.size());
    if (escaped && sent.size() <= reached)
        FUZZ_CHECK(got == payload);
    if (!read.contains('\x1b'))
        FUZZ_CHECK(got == read);
    // What the network dialog makes of it.
    if (const auto record = Eth2NetRecord::FromBytes(got))
        FUZZ_CHECK(record->ToBytes() == got.left(Eth2NetRecord::kSize));
    Eth2_ReplyHasNoEthernet(got);
    // The record found among what came is 35 of its bytes, framed.
    if (const auto found = Eth2_FindRecord(got)) {
        FUZZ_CHECK(Eth2_IsRecord(found->ToBytes()));
        FUZZ_CHECK(got.contains(found->ToBytes()));
    }
    return 0;
}
