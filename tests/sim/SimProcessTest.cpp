// The printer-sim program itself, over TCP on 127.0.0.1 and over its
// pseudo-terminal.

#include "tests/sim/SimTestUtil.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace simtest;

namespace {

// One running printer-sim, stopped when the object goes.
class Sim {
public:
    Sim(const QString &state, const QString &link) : m_state(state)
    {
        // Errors go to the test's own stderr, so readLine on the process sees only stdout.
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Port 0 lets the system choose a free port, which WaitReady reads from the listening
        // line; with --idle-ms 100, 100 ms of pty silence ends a job.
        m_proc.start(QStringLiteral(PRINTER_SIM_BIN),
                     {"--state", state, "--tcp", "127.0.0.1:0", "--pty", link, "--idle-ms", "100"});
    }
    ~Sim()
    {
        // terminate asks the process to stop; kill follows only if it is still running after three
        // seconds.
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.terminate();
            if (!m_proc.waitForFinished(3000))
                m_proc.kill();
            m_proc.waitForFinished(1000);
        }
    }

    // Reads stdout up to the ready line; false when it does not come.
    bool WaitReady()
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 5000) {
            while (m_proc.canReadLine()) {
                const QString line = QString::fromUtf8(m_proc.readLine()).trimmed();
                m_lines << line;
                const auto m =
                    QRegularExpression(
                        QStringLiteral("^printer-sim listening on 127\\.0\\.0\\.1:(\\d+)$"))
                        .match(line);
                if (m.hasMatch())
                    m_port = m.captured(1).toUShort();
                if (line == QLatin1String("printer-sim ready"))
                    return true;
            }
            // A process that has exited and sent nothing more cannot print the ready line, so it
            // fails at once instead of waiting out the five seconds.
            if (!m_proc.waitForReadyRead(100) && m_proc.state() == QProcess::NotRunning)
                return false;
        }
        return false;
    }

    bool LogHas(const QString &text) const
    {
        return QString::fromUtf8(ReadFileBytes(QDir(m_state).filePath(QStringLiteral("sim.log"))))
            .contains(text);
    }

    int Stop()
    {
        // Returns the exit code of a normal exit, or -1 when the process crashed or was still
        // running after three seconds.
        m_proc.terminate();
        if (!m_proc.waitForFinished(3000))
            return -1;
        return m_proc.exitStatus() == QProcess::NormalExit ? m_proc.exitCode() : -1;
    }

    QProcess m_proc;
    QString m_state;
    QStringList m_lines;
    quint16 m_port = 0;
};

void SendTcp(quint16 port, const Bytes &bytes, bool dropMidway = false)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(socket.waitForConnected(3000));
    socket.write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size()));
    // Everything is flushed before closing, so the simulator gets all the bytes before the
    // connection ends.
    while (socket.bytesToWrite() > 0)
        ASSERT_TRUE(socket.waitForBytesWritten(3000));
    // abort resets the connection at once, which the simulator sees as a stream ending in the
    // middle.
    if (dropMidway)
        socket.abort();
    else
        socket.disconnectFromHost();
}

} // namespace

TEST(PrinterSimProgram, ServesTcpAndPtyAndKeepsItsState)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString state = tmp.filePath(QStringLiteral("state"));
    const QString link = tmp.filePath(QStringLiteral("ttySIM"));
    const QString nv1 = state + QStringLiteral("/nv/001.png");

    {
        Sim sim(state, link);
        ASSERT_TRUE(sim.WaitReady()) << sim.m_lines.join('\n').toStdString();
        ASSERT_NE(sim.m_port, 0);
        EXPECT_TRUE(sim.m_lines.contains(QStringLiteral("pty at ") + link));

        // GS I 1 over TCP is answered with the model id.
        {
            QTcpSocket socket;
            socket.connectToHost(QStringLiteral("127.0.0.1"), sim.m_port);
            ASSERT_TRUE(socket.waitForConnected(3000));
            socket.write(QByteArray("\x1D\x49\x01", 3));
            ASSERT_TRUE(socket.waitForReadyRead(3000));
            EXPECT_EQ(socket.readAll(), QByteArray("\x20", 1));
            socket.disconnectFromHost();
        }

        // An upload, the logo values and a receipt over TCP.
        SendTcp(sim.m_port,
                Cat({Define({Block(13, 2, Raster(13, 2, Diagonal)),
                             Block(2, 3, Raster(2, 3, Stripes))}),
                     B({0x1B, 0x40}),
                     B({0x1C, 0x01, 0x30, 0x01, 0x01, 0x00, 0x01, 0x02, 0x02, 0x1C, 0x02, 0x30}),
                     S("SIM TEST\r\n"), B({0x1B, 0x69})}));
        ASSERT_TRUE(PumpUntil(
            [&] { return sim.LogHas("ESC i: partial cut: paper 0001.png (576x70)"); }, 5000));
        EXPECT_TRUE(sim.LogHas("FS q: 2 images defined (104x16, 16x24)"));
        const QImage stored(nv1);
        ASSERT_EQ(stored.size(), QSize(104, 16));
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 104; ++x)
                ASSERT_EQ(BlackAt(stored, x, y), Diagonal(x, y)) << x << "," << y;
        const QImage paper(state + QStringLiteral("/paper/0001.png"));
        // 16 rows for the 104x16 top logo, one 30-row text line and 24 rows for the 16x24 bottom
        // logo.
        ASSERT_EQ(paper.size(), QSize(576, 16 + 30 + 24));
        EXPECT_TRUE(BlackAt(paper, 0, 0));         // top logo, left: the diagonal's first dot
        // The right-aligned, 16-dot-wide bottom logo starts at column 560 and row 16 + 30 = 46.
        EXPECT_TRUE(BlackAt(paper, 576 - 16, 46)); // bottom logo, right: stripes' top row

        // The pseudo-terminal: a print job and the answer to GS I.
        const int fd = ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        // Raw mode keeps the terminal from changing or holding back bytes, so the job arrives as
        // written and the one-byte answer can be read.
        termios tio{};
        tcgetattr(fd, &tio);
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
        const Bytes job = Cat({B({0x1D, 0x49, 0x01, 0x1C, 0x70, 0x02, 0x01}), S("via pty\n")});
        ASSERT_EQ(::write(fd, job.data(), job.size()), static_cast<ssize_t>(job.size()));
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 3000), 1);
        unsigned char answer = 0;
        EXPECT_EQ(::read(fd, &answer, 1), 1);
        EXPECT_EQ(answer, 0x20);
        ::close(fd);
        ASSERT_TRUE(PumpUntil([&] { return sim.LogHas("end of job: paper 0002.png"); }, 5000));
        EXPECT_TRUE(sim.LogHas("FS p 2 double width: printed logo 2 (16x24, left)"));
        EXPECT_TRUE(sim.LogHas("pty: job ends (idle) after 15 bytes"));

        // A connection that drops in the middle of an upload changes nothing.
        const QByteArray before = ReadFileBytes(nv1);
        const Bytes upload =
            Define({Block(1, 1, Raster(1, 1, Stripes)), Block(8, 8, Raster(8, 8, Diagonal))});
        // The first 100 bytes hold the small first image whole but not the 8x8 second one, so the
        // log reports 1 of 2 images.
        SendTcp(sim.m_port, Bytes(upload.begin(), upload.begin() + 100), true);
        ASSERT_TRUE(
            PumpUntil([&] { return sim.LogHas("FS q: stream ended after 1 of 2 images"); }, 5000));
        EXPECT_EQ(ReadFileBytes(nv1), before);

        EXPECT_EQ(sim.Stop(), 0);
        EXPECT_TRUE(sim.LogHas("printer-sim stopped"));
        // A stopped simulator removes its pty link.
        EXPECT_FALSE(QFileInfo(link).isSymLink());
    }

    // A restarted simulator has the same NV memory and logo values.
    Sim again(state, link);
    ASSERT_TRUE(again.WaitReady());
    // 104x16 and 16x24 dots at 8 dots a byte are 208 + 48 = 256 bytes, reloaded with the logo
    // values sent earlier.
    EXPECT_TRUE(
        again.LogHas("NV: 2 images, 256 bytes; top on 1 left, power-on off, bottom on 2 right"));
}
