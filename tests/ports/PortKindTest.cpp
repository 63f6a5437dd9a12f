/*
 * Checks how port names are classified and turned into device paths under a redirected device
 * root, and that the fixed-size byte queue holds one byte less than its size and keeps order
 * across wrap-around.
 */
#include "ports/MyQueue.h"
#include "ports/PortKind.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(PortKindTest, NamesAndTheirDevices)
{
    // The device root is redirected to a fake directory, so COM and LPT names map under
    // /fake/dev/. Per the cases, COMn maps to ttyS(n-1), so COM12 becomes ttyS11, and LPT1 becomes
    // lp0.
    ScopedEnv dev("PRTOOL_DEV_ROOT", QStringLiteral("/fake/dev/"));
    struct Case {
        const char *name;
        PortKind kind;
        const char *device;
    };
    // Names that are neither COM nor LPT, and COM0, keep their own text as the device path.
    // Absolute paths under /dev keep their path and are classified as serial or parallel.
    const Case cases[] = {
        {"COM1", PortKind::Serial, "/fake/dev/ttyS0"},
        {"com12", PortKind::Serial, "/fake/dev/ttyS11"},
        {"LPT1", PortKind::Parallel, "/fake/dev/lp0"},
        {"usb", PortKind::Usb, "usb"},
        {"File", PortKind::File, "File"},
        {"ETHERNET_II", PortKind::Ethernet, "ETHERNET_II"},
        {"temp.prn", PortKind::Invalid, "temp.prn"},
        {"COM0", PortKind::Invalid, "COM0"},
        {"/dev/ttyUSB0", PortKind::Serial, "/dev/ttyUSB0"},
        {"/dev/lp1", PortKind::Parallel, "/dev/lp1"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ClassifyPort(QLatin1String(c.name)), c.kind) << c.name;
        EXPECT_EQ(PortDevicePath(QLatin1String(c.name)), QLatin1String(c.device)) << c.name;
    }
}

TEST(MyQueueTest, HoldsOneLessThanItsSizeAndWraps)
{
    // Three rounds of 7 bytes each (21 in all) carry the positions past the 8-slot end, so values
    // 20 to 26 in the last round show the wrap keeps the order.
    MyQueueT<8> queue;
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.Room(), 7);
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 7; ++i)
            queue.PutByte(static_cast<unsigned char>(round * 10 + i));
        EXPECT_EQ(queue.GetSize(), 7);
        EXPECT_EQ(queue.Room(), 0);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(queue.GetByte(), round * 10 + i);
        EXPECT_TRUE(queue.IsEmpty());
    }
}

} // namespace
