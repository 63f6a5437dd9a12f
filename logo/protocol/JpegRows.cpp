/*
 * Decodes a JPEG file with libjpeg one row at a time, passing its declared width and height to a
 * header callback that may stop the decode, then each row in blue, green, red order to a row
 * callback. An error, a warning, another colour space or a file not starting with the JPEG marker
 * gives NotHandled, so the caller can turn to another decoder. Decoder holds the libjpeg state and
 * the open file, and its destructor frees both on every return, a longjmp included.
 */
#include "logo/protocol/JpegRows.h"

#include <QFile>

#include <csetjmp>
#include <cstdio>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace {

// pub must stay first: libjpeg keeps a pointer to it in cinfo->err, which OnError casts back to
// the whole struct.
struct ErrorManager {
    jpeg_error_mgr pub{};
    std::jmp_buf jump{};
};

[[noreturn]] void OnError(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    // Returns to the setjmp in Decode instead of libjpeg's default exit of the process.
    std::longjmp(err->jump, 1);
}

// A warning (corrupt data, a file cut short) hands the file to the general
// decoder, which decides what such a file gives.
void OnMessage(j_common_ptr cinfo, int level)
{
    // Negative levels are warnings; trace messages (0 and above) are ignored.
    if (level < 0)
        OnError(cinfo);
}

void Quiet(j_common_ptr) {}

bool StartsLikeJpeg(std::FILE *file)
{
    unsigned char magic[3] = {};
    const bool jpeg = std::fread(magic, 1, 3, file) == 3 && magic[0] == 0xFF && magic[1] == 0xD8 &&
                      magic[2] == 0xFF;
    // libjpeg must read the file from its first byte.
    std::rewind(file);
    return jpeg;
}

// Everything longjmp may leave behind lives here, outside the frame that
// calls setjmp, so that nothing it holds is left indeterminate.
struct Decoder {
    jpeg_decompress_struct cinfo{};
    ErrorManager err;
    std::FILE *file = nullptr;
    std::vector<std::uint8_t> row;
    bool created = false;

    ~Decoder()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
        if (file)
            std::fclose(file);
    }
};

JpegRowsResult Decode(Decoder &d, const std::function<bool(int, int)> &header,
                      const std::function<void(const std::uint8_t *)> &row)
{
    // Nonzero only when OnError jumped back here; ~Decoder then cleans up.
    if (setjmp(d.err.jump))
        return JpegRowsResult::NotHandled;
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    jpeg_stdio_src(&d.cinfo, d.file);
    jpeg_read_header(&d.cinfo, TRUE);
    switch (d.cinfo.jpeg_color_space) {
    case JCS_YCbCr:
    case JCS_RGB:
    case JCS_GRAYSCALE: break;
    default: return JpegRowsResult::NotHandled;
    }
    // Matches Image24's byte order.
    d.cinfo.out_color_space = JCS_EXT_BGR;
    d.cinfo.dct_method = JDCT_ISLOW;
    d.cinfo.do_fancy_upsampling = TRUE;
    d.cinfo.do_block_smoothing = TRUE;
    // Full scale, so the header's size is the size of the rows delivered.
    d.cinfo.scale_num = d.cinfo.scale_denom = 1;
    // A false header callback stops before any pixel is decoded.
    if (!header(static_cast<int>(d.cinfo.image_width), static_cast<int>(d.cinfo.image_height)))
        return JpegRowsResult::Stopped;
    jpeg_start_decompress(&d.cinfo);
    if (d.cinfo.output_components != 3)
        return JpegRowsResult::NotHandled;
    d.row.resize(static_cast<size_t>(d.cinfo.output_width) * 3);
    JSAMPROW out = d.row.data();
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        if (jpeg_read_scanlines(&d.cinfo, &out, 1) != 1)
            return JpegRowsResult::NotHandled;
        row(d.row.data());
    }
    jpeg_finish_decompress(&d.cinfo);
    return JpegRowsResult::Done;
}

} // namespace

JpegRowsResult ReadJpegRows(const QString &path, const std::function<bool(int, int)> &header,
                            const std::function<void(const std::uint8_t *)> &row)
{
    Decoder d;
    d.file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!d.file || !StartsLikeJpeg(d.file))
        return JpegRowsResult::NotHandled;
    d.cinfo.err = jpeg_std_error(&d.err.pub);
    d.err.pub.error_exit = OnError;
    d.err.pub.emit_message = OnMessage;
    d.err.pub.output_message = Quiet;
    return Decode(d, header, row);
}
