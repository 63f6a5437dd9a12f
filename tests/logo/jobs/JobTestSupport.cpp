#include "tests/logo/jobs/JobTestSupport.h"

#include "logo/protocol/Bmp2NV.h"
#include "core/MsgLog.h"
#include "ports/Ports.h"
#include "core/AppProfile.h"
#include "ports/Transport.h"

#include <QImage>

namespace {

class RecordingLink final : public PrinterLink {
public:
    RecordingLink(std::unique_ptr<PrinterLink> inner, WriteLog &log)
        : m_inner(std::move(inner)), m_log(log)
    {}
    bool Open() override { return m_inner->Open(); }
    int Write(const void *data, int length) override
    {
        const QByteArray bytes(static_cast<const char *>(data), length);
        m_log.writes.append(bytes);
        const int n = static_cast<int>(m_log.writes.size());
        int result = 0;
        if ((m_log.failAt > 0 && n == m_log.failAt) || (m_log.failFrom > 0 && n >= m_log.failFrom))
            ++m_log.failures;
        else
            result = m_inner->Write(data, length);
        if (m_log.onWrite)
            m_log.onWrite(n, bytes);
        return result;
    }
    int Read(void *buffer, int size) override { return m_inner->Read(buffer, size); }
    void Close() override { m_inner->Close(); }

private:
    std::unique_ptr<PrinterLink> m_inner;
    WriteLog &m_log;
};

} // namespace

QByteArray WriteLog::All() const
{
    QByteArray all;
    for (const QByteArray &w : writes)
        all += w;
    return all;
}

ScopedRecordingLinks::ScopedRecordingLinks(WriteLog &log)
{
    SetLogoLinkFactory([&log] { return std::make_unique<RecordingLink>(MakePrinterLink(), log); });
}

ScopedRecordingLinks::~ScopedRecordingLinks()
{
    SetLogoLinkFactory(nullptr);
}

QString WriteImage(const QString &path, int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    image.save(path, "PNG");
    return path;
}

JobEnvironment::JobEnvironment()
{
    AppProfile().SetProfilePath(m_work.File(QStringLiteral("prtool.INI")));
    g_MsgLog.Open(m_work.File(QStringLiteral("error.log")));
    g_Port.Close();
    g_strPort = QStringLiteral("FILE");
    g_nModel = 7;
    UseOutputFile();
    SetLogoDefaults(7);
    g_strLogoFiles.ClearEntries();
    g_strLogoFiles.m_arrPrintRange.clear();
    g_strLogoFiles.m_nCenter.fill(0);
    g_strLogoFiles.m_nTotalBytes = 0;
    g_strLogoFiles.m_nJobCount = -1;
    g_strLogoFiles.m_nStored = 0;
    m_process.ResetList();
}

JobEnvironment::~JobEnvironment()
{
    g_Port.Close();
    SetFileNamePrompt(nullptr);
    g_MsgLog.Close();
    g_strLogoFiles.ClearEntries();
    g_strLogoFiles.m_nCenter.fill(0);
}

void JobEnvironment::UseOutputFile()
{
    const QString output = Output();
    SetFileNamePrompt([output](QString &name) {
        name = output;
        return true;
    });
}

void JobEnvironment::AddImage(int number, const QString &path)
{
    m_process.AddFile(number, path);
}

QString JobEnvironment::Profile(int key) const
{
    return AppProfile().GetProfileString(QStringLiteral("LOGO"), QStringLiteral("Logofile%1").arg(key));
}

QByteArray Hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
