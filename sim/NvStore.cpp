/*
 * Keeps the NV images numbered 1 to 255 in a list and as one-bit PNG files nv/001.png, nv/002.png
 * and so on under the state folder. Load reads the folder into the list through FromImage. Replace
 * writes a whole new set to nv.new, swaps it in through nv.old, and only then takes the new list,
 * so folder and list change together. Find, Count and Bytes read the list, where an entry's index
 * is its number minus one.
 */
#include "sim/NvStore.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace prsim {

namespace {

constexpr int kMaxImages = 255;

QString Sub(const QString &dir, const char *name)
{
    return QDir(dir).filePath(QString::fromLatin1(name));
}

} // namespace

NvStore::NvStore(const QString &stateDir) : m_dir(stateDir) {}

QString NvStore::FileName(int number)
{
    return QString::asprintf("%03d.png", number);
}

QImage NvStore::ToImage(const NvImage &image)
{
    // In the colour table index 0 is white and 1 is black, so fill(0) clears the picture and a set
    // bit blackens a dot, the leftmost dot in each byte's high bit.
    QImage img(image.Width(), image.Height(), QImage::Format_Mono);
    img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    img.fill(0);
    for (int col = 0; col < image.Width(); ++col)
        for (int row = 0; row < image.Height(); ++row)
            if (image.Dot(col, row))
                img.scanLine(row)[col >> 3] |= static_cast<uchar>(0x80 >> (col & 7));
    return img;
}

bool NvStore::FromImage(const QImage &picture, NvImage *image)
{
    if (picture.isNull() || picture.width() % 8 != 0 || picture.height() % 8 != 0 ||
        picture.width() / 8 > kMaxBlockX || picture.height() / 8 > kMaxNvRowBytes)
        return false;
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    NvImage out;
    out.x = gray.width() / 8;
    out.y = gray.height() / 8;
    // The raster runs column by column, y bytes per column, with each byte's top dot in its high
    // bit. In a 16 x 8 picture x is 2 and y is 1, and the dot at column 3, row 5 sets 0x04 in byte
    // 3.
    out.raster.assign(static_cast<std::size_t>(out.x) * 8 * out.y, 0);
    for (int row = 0; row < gray.height(); ++row) {
        const uchar *line = gray.constScanLine(row);
        for (int col = 0; col < gray.width(); ++col)
            if (line[col] < 128)
                out.raster[static_cast<std::size_t>(col) * out.y + row / 8] |=
                    static_cast<std::uint8_t>(0x80 >> (row % 8));
    }
    *image = std::move(out);
    return true;
}

void NvStore::Load(std::vector<std::string> *notes)
{
    m_images.clear();
    const QString nv = Sub(m_dir, "nv");
    const QString old = Sub(m_dir, "nv.old");
    // A replace that stopped between its two renames leaves the old set here.
    if (!QFileInfo::exists(nv) && QFileInfo::exists(old))
        QDir(m_dir).rename(QStringLiteral("nv.old"), QStringLiteral("nv"));
    // A leftover nv.new is an unfinished set and a leftover nv.old a set already replaced, so both
    // are dropped.
    QDir(Sub(m_dir, "nv.new")).removeRecursively();
    QDir(old).removeRecursively();

    const QRegularExpression name(QStringLiteral("^(\\d{3})\\.png$"));
    const QStringList files =
        QDir(nv).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        const auto match = name.match(file);
        // Names that are not three digits, and the numbers 000 or above 255, are reported and
        // skipped.
        const int number = match.hasMatch() ? match.captured(1).toInt() : 0;
        NvImage image;
        if (number < 1 || number > kMaxImages) {
            if (notes)
                notes->push_back("nv: " + file.toStdString() + " is not an image number; ignored");
            continue;
        }
        if (!FromImage(QImage(QDir(nv).filePath(file)), &image)) {
            if (notes)
                notes->push_back("nv: " + file.toStdString() +
                                 " is not a picture of 8-dot multiples; ignored");
            continue;
        }
        // The list grows to the highest number found, and numbers without a file stay
        // default-constructed; only 003.png gives three entries.
        if (static_cast<int>(m_images.size()) < number)
            m_images.resize(static_cast<std::size_t>(number));
        m_images[static_cast<std::size_t>(number - 1)] = std::move(image);
    }
}

bool NvStore::Replace(std::vector<NvImage> images, QString *error)
{
    QDir dir(m_dir);
    const QString fresh = Sub(m_dir, "nv.new");
    const QString nv = Sub(m_dir, "nv");
    const QString old = Sub(m_dir, "nv.old");
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        QDir(fresh).removeRecursively();
        return false;
    };
    QDir(fresh).removeRecursively();
    QDir(old).removeRecursively();
    if (!dir.mkpath(QStringLiteral("nv.new")))
        return fail(QStringLiteral("cannot create %1").arg(fresh));
    // Entry i is saved as number i + 1; empty entries get no file, and entries past 255 are not
    // written.
    for (std::size_t i = 0; i < images.size() && i < kMaxImages; ++i) {
        if (images[i].Empty())
            continue;
        const QString path = QDir(fresh).filePath(FileName(static_cast<int>(i) + 1));
        if (!ToImage(images[i]).save(path, "PNG"))
            return fail(QStringLiteral("cannot write %1").arg(path));
    }
    if (QFileInfo::exists(nv) && !dir.rename(QStringLiteral("nv"), QStringLiteral("nv.old")))
        return fail(QStringLiteral("cannot move %1 aside").arg(nv));
    // If the new set cannot take the name, the old set is moved back before failing.
    if (!dir.rename(QStringLiteral("nv.new"), QStringLiteral("nv"))) {
        dir.rename(QStringLiteral("nv.old"), QStringLiteral("nv"));
        return fail(QStringLiteral("cannot put %1 in place").arg(nv));
    }
    QDir(old).removeRecursively();
    // The list is cut to 255 entries to match the files; because it is taken only after the swap
    // succeeded, any failure keeps the old list.
    if (images.size() > kMaxImages)
        images.resize(kMaxImages);
    m_images = std::move(images);
    return true;
}

const NvImage *NvStore::Find(int number) const
{
    // Numbers are 1-based; a number out of range, or an empty entry, gives nullptr.
    if (number < 1 || number > static_cast<int>(m_images.size()))
        return nullptr;
    const NvImage &image = m_images[static_cast<std::size_t>(number - 1)];
    return image.Empty() ? nullptr : &image;
}

int NvStore::Count() const
{
    int n = 0;
    for (const auto &image : m_images)
        n += image.Empty() ? 0 : 1;
    return n;
}

std::size_t NvStore::Bytes() const
{
    std::size_t n = 0;
    // Unlike Count, this adds every entry's raster without skipping any.
    for (const auto &image : m_images)
        n += image.raster.size();
    return n;
}

} // namespace prsim
