/*
 * Builds the shared setting for logo job tests. Each JobEnvironment points the profile and error
 * log into its own working directory, puts the global port on print-to-file with model 7's logo
 * defaults, and empties the global logo list. Its destructor closes the port and log and drops the
 * prompt and list entries. Small helpers write one-colour PNG test images and turn spaced hex text
 * into bytes.
 */
#include "tests/logo/jobs/JobTestSupport.h"

#include "logo/protocol/Bmp2NV.h"
#include "core/MsgLog.h"
#include "ports/Ports.h"
#include "core/AppProfile.h"

#include <QImage>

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
    // The lambda captures the path by value, so the prompt does not rely on this object's members;
    // each call fills in Output() and returns true.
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
    return AppProfile().GetProfileString(QStringLiteral("LOGO"),
                                         QStringLiteral("Logofile%1").arg(key));
}

QByteArray Hex(const char *text)
{
    // Spaces are removed before decoding, so "1C 71 02" gives the three bytes 0x1C 0x71 0x02.
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
