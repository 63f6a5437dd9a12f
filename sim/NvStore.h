#pragma once

// The printer's NV graphics memory, kept as pictures a person can look at:
// DIR/nv/NNN.png for image NNN (001..255), black dots black on white, exactly
// x*8 by y*8 pixels. A define replaces the whole set.

#include "sim/SimTypes.h"

#include <QImage>
#include <QString>

#include <string>
#include <vector>

namespace prsim {

class NvStore {
public:
    explicit NvStore(const QString &stateDir);

    // Reads the stored pictures; a file that is not a stored image (wrong name,
    // size not a multiple of 8, too big) is left alone and reported in notes.
    void Load(std::vector<std::string> *notes);
    // Makes images 1..n the whole NV memory, on disk first (the old pictures go)
    // and then in memory; on failure nothing changes. An empty image (x or y 0)
    // holds its number without a picture.
    bool Replace(std::vector<NvImage> images, QString *error);

    // The image stored under a number, nullptr when there is none.
    const NvImage *Find(int number) const;
    // Images with a picture.
    int Count() const;
    std::size_t Bytes() const;
    QString Dir() const { return m_dir; }
    static QString FileName(int number);

    static QImage ToImage(const NvImage &image);
    // False when the picture cannot be an NV image.
    static bool FromImage(const QImage &picture, NvImage *image);

private:
    QString m_dir;                 // the state folder; the pictures live in its nv/
    std::vector<NvImage> m_images; // element i holds number i + 1
};

} // namespace prsim
