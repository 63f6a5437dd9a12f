/*
 * Checks CMsgLog. Open creates or truncates the file. Write formats printf-style and appends one
 * line stamped with the clock's time and ended with "\r\n"; on a closed log it does nothing.
 * Messages longer than 255 bytes are cut without splitting a multi-byte character, and two writing
 * threads never mix their lines.
 */
#include "core/MsgLog.h"
#include "tests/support/TestSupport.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(MsgLog, EntryFormatForFixedClock)
{
    ScopedWorkDir dir;
    FakeClock clock(QDateTime(QDate(2015, 3, 2), QTime(9, 5, 3)));
    CMsgLog log;
    ASSERT_TRUE(log.Open("error.log"));
    // The message already ends in "\r\n", and Write still appends its own, so the file gets a
    // blank line.
    log.Write("CPorts::Open() CreateFile error\r\n");
    log.Write("CreateFile Fail [%d]", 2);
    log.Close();
    EXPECT_EQ(ReadFileBytes(dir.File("error.log")),
              "[2015/03/02 09:05:03] CPorts::Open() CreateFile error\r\n\r\n"
              "[2015/03/02 09:05:03] CreateFile Fail [2]\r\n");
}

TEST(MsgLog, OpenTruncatesAndNothingLoggedLeavesEmptyFile)
{
    ScopedWorkDir dir;
    WriteFileBytes(dir.File("error.log"), "old run\r\n");
    CMsgLog log;
    ASSERT_TRUE(log.Open("error.log"));
    EXPECT_TRUE(QFile::exists(dir.File("error.log")));
    EXPECT_EQ(QFileInfo(dir.File("error.log")).size(), 0);
}

TEST(MsgLog, ClosedLogWritesNothing)
{
    ScopedWorkDir dir;
    CMsgLog log;
    log.Write("nobody sees this");
    // Open fails when the directory does not exist, and the log stays closed.
    EXPECT_FALSE(log.Open(dir.File("no/such/dir/error.log")));
    log.Write("nor this");
    EXPECT_FALSE(log.IsOpen());
}

TEST(MsgLog, LongMessageIsCutAtWholeCharacter)
{
    ScopedWorkDir dir;
    FakeClock clock;
    CMsgLog log;
    ASSERT_TRUE(log.Open("error.log"));
    // 254 ASCII bytes and then a three-byte character that does not fit.
    const std::string message = std::string(254, 'a') + "\xEA\xB0\x80" + "tail";
    log.Write("%s", message.c_str());
    log.Close();
    const QByteArray line = ReadFileBytes(dir.File("error.log"));
    EXPECT_EQ(line, "[2015/03/02 09:05:03] " + QByteArray(254, 'a') + "\r\n");

    ASSERT_TRUE(log.Open("error.log"));
    log.Write("%s", std::string(400, 'b').c_str());
    log.Close();
    EXPECT_EQ(ReadFileBytes(dir.File("error.log")),
              "[2015/03/02 09:05:03] " + QByteArray(255, 'b') + "\r\n");
}

TEST(MsgLog, EntriesFromTwoThreadsNeverInterleave)
{
    ScopedWorkDir dir;
    CMsgLog log;
    ASSERT_TRUE(log.Open("error.log"));
    constexpr int kEntries = 2000;
    auto writer = [&log](char c) {
        const std::string text(200, c);
        for (int i = 0; i < kEntries; ++i)
            log.Write("%s", text.c_str());
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();
    log.Close();

    const QList<QByteArray> lines = ReadFileBytes(dir.File("error.log")).split('\n');
    // Each entry ends in "\r\n", so splitting on '\n' gives one piece per entry plus an empty one
    // after the final break.
    ASSERT_EQ(lines.size(), 2 * kEntries + 1);
    // No FakeClock is used here, so any timestamp matches; each line must hold exactly one
    // writer's 200 characters.
    static const QRegularExpression entry(
        "^\\[\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\] (a{200}|b{200})\\r$");
    for (int i = 0; i < 2 * kEntries; ++i)
        ASSERT_TRUE(entry.match(QString::fromLatin1(lines[i])).hasMatch()) << lines[i].constData();
}

} // namespace
