/*
 * Converts one image file into the printer's raster form and writes it as a raw image block, a PNG
 * picture, or both, then prints the dot size and the raster length. It sets the model's logo
 * defaults, lets the request override the threshold and maximum width, and loads the file through
 * a CBmp2NV. It then runs the logo list conversion on a one-entry list. The raster, its length and
 * its dot size are read from the converter's fields only after that conversion, so the order is
 * load, convert, then read.
 */
#include "cli/CliCommands.h"

#include "cli/RasterPicture.h"
#include "logo/jobs/LogoList.h"
#include "logo/protocol/Bmp2NV.h"
#include "ports/Ports.h"

#include <QFileInfo>
#include <QImage>
#include <QSaveFile>

namespace {

// QSaveFile replaces the target only on commit. A failed open, a short write or a failed commit
// leaves any old file in place and puts the file's error text in error.
bool SaveBytes(const QString &path, const QByteArray &bytes, QString &error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

bool SavePng(const QString &path, const QImage &image, QString &error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

} // namespace

int RunConvertCommand(const CliRequest &r, const CliConsole &console)
{
    // The defaults are set first so that threshold and width options from the command line
    // overwrite them, not the other way round.
    SetLogoDefaults(g_nModel);
    if (r.threshold)
        g_nThreshold = *r.threshold;
    if (r.maxWidth)
        g_nMaxWidth = *r.maxWidth;

    const QString path = QFileInfo(r.image).absoluteFilePath();
    if (!QFileInfo(path).isFile()) {
        Error(console, QStringLiteral("prtool-cli: cannot read %1").arg(r.image));
        return kExitFailed;
    }
    CBmp2NV converter;
    ImageCheck check;
    if (!converter.LoadImageFile(path, &check)) {
        Warn(ImageRefusedText(path, check));
        return kExitFailed;
    }
    // The conversion reads the centre flag of a list entry; entry 1 of a
    // list of its own stands in for this image.
    CLogoFiles single;
    single.m_nCenter[1] = r.center ? 1 : 0;
    MakeNVData(converter, single, 1, !r.noDither);

    const std::uint8_t *raster = converter.m_byNVData.data();
    const int length = converter.m_nDataLen;
    const int width = converter.m_nWidthNV;
    const int height = converter.m_nHeightNV;
    // Only a PNG needs at least one dot row. A block-only run with zero height goes on to
    // RasterBlock.
    if (!r.pngOut.isEmpty() && height == 0) {
        Error(console, QStringLiteral("prtool-cli: %1 has no dot row left at %2 dots wide: "
                                      "no picture to write")
                           .arg(r.image)
                           .arg(g_nMaxWidth));
        return kExitFailed;
    }
    QString error;
    if (!r.blockOut.isEmpty()) {
        const QByteArray block = RasterBlock(raster, length, width, height);
        if (block.isEmpty()) {
            Error(console, QStringLiteral("prtool-cli: %1 is too large for an image block (%2 x "
                                          "%3 dots)")
                               .arg(r.image)
                               .arg(width)
                               .arg(height));
            return kExitFailed;
        }
        if (!SaveBytes(r.blockOut, block, error)) {
            Error(console,
                  QStringLiteral("prtool-cli: cannot write %1: %2").arg(r.blockOut, error));
            return kExitFailed;
        }
    }
    if (!r.pngOut.isEmpty()) {
        const QImage picture = RasterToImage(raster, length, width, height);
        // A null QImage and a failed save share one message. When the picture is null, error is
        // still empty, and "no picture" stands in its place.
        if (picture.isNull() || !SavePng(r.pngOut, picture, error)) {
            Error(console,
                  QStringLiteral("prtool-cli: cannot write %1: %2")
                      .arg(r.pngOut, error.isEmpty() ? QStringLiteral("no picture") : error));
            return kExitFailed;
        }
    }
    if (console.out)
        console.out(QStringLiteral("%1: %2 x %3 dots, %4 raster bytes\n")
                        .arg(r.image)
                        .arg(width)
                        .arg(height)
                        .arg(length));
    return kExitOk;
}
