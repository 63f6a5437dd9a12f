// The decoder alone: decodes a JPEG file with libjpeg(-turbo) into rows of
// three bytes a pixel and throws them away, with the settings the conversion
// decodes with. bench/compare times it beside prtool-cli convert on the same
// file: the conversion's floor.
#include <cstdio>
#include <vector>

#include <jpeglib.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: jpeg-decode FILE.jpg\n");
        return 2;
    }
    std::FILE *file = std::fopen(argv[1], "rb");
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGR;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    std::vector<unsigned char> row(static_cast<size_t>(cinfo.output_width) *
                                   static_cast<size_t>(cinfo.output_components));
    JSAMPROW out = row.data();
    unsigned long sum = 0;
    while (cinfo.output_scanline < cinfo.output_height) {
        jpeg_read_scanlines(&cinfo, &out, 1);
        sum += row[0];
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    std::printf("%ux%u %lu\n", cinfo.output_width, cinfo.output_height, sum);
    return 0;
}
