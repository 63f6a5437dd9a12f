// Time and peak memory of converting one photo to an NV raster: decoding,
// normalising, the shrinking cascade, dithering and packing.
//
//   bench_logo [--benchmark_filter=...]
//
// Peak memory is measured in a child process (this program run again) that
// converts the image once: its high-water resident set minus the resident set
// it had before the conversion (after a warm-up that loads the plug-ins).

#include "logo/protocol/Bmp2NV.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct Size {
    int width;
    int height;
};
constexpr Size kSizes[] = {{640, 200}, {2000, 1500}, {6000, 4000}};
const char *const kFormats[] = {"BMP", "JPEG"};

std::unique_ptr<QTemporaryDir> g_dir;

QString PathOf(int size, int format)
{
    return g_dir->filePath(QString::asprintf("photo_%dx%d.%s", kSizes[size].width,
                                             kSizes[size].height, kFormats[format]));
}

QString WarmUpPathOf(int format)
{
    return g_dir->filePath(QStringLiteral("warm.") + QString::fromLatin1(kFormats[format]));
}

// A photo-like picture: gradients with noise, so that neither the decoder
// nor the dithering sees flat areas.
QImage MakePhoto(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = static_cast<int>((state >> 24) % 41) - 20;
            const int r = std::clamp(x * 255 / width + noise, 0, 255);
            const int g = std::clamp(y * 255 / height - noise, 0, 255);
            const int b = std::clamp(((x / 7 + y / 5) % 256) + noise, 0, 255);
            row[x] = qRgb(r, g, b);
        }
    }
    return image;
}

bool MakeFiles()
{
    g_dir = std::make_unique<QTemporaryDir>();
    if (!g_dir->isValid())
        return false;
    for (int f = 0; f < 2; ++f) {
        if (!MakePhoto(8, 8).save(WarmUpPathOf(f), kFormats[f]))
            return false;
    }
    for (int s = 0; s < 3; ++s) {
        const QImage photo = MakePhoto(kSizes[s].width, kSizes[s].height);
        for (int f = 0; f < 2; ++f) {
            QImageWriter writer(PathOf(s, f), kFormats[f]);
            writer.setQuality(90);
            if (!writer.write(photo)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(PathOf(s, f)));
                return false;
            }
        }
    }
    return true;
}

long StatusKb(const char *field)
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long value = -1;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, field, n) == 0) {
            value = std::strtol(line + n, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return value;
}

// Converts one file in this fresh process and prints the peak extra resident
// memory in kilobytes. A tiny file of the same format is converted first, so
// that loading the image plug-ins is not counted; then the high-water mark is
// reset and the resident set noted.
int PrintPeakOfOneConversion(const QString &path, const QString &warmUpPath)
{
    g_nMaxWidth = 512;
    g_nThreshold = 128;
    {
        CBmp2NV warmUp;
        if (warmUp.LoadImageFile(warmUpPath))
            warmUp.MakeNVRaster(false);
    }
    if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f); // resets VmHWM
        std::fclose(f);
    }
    const long start = StatusKb("VmRSS:");
    CBmp2NV conv;
    if (!conv.LoadImageFile(path))
        return 1;
    conv.MakeNVRaster(false);
    std::printf("%ld\n", StatusKb("VmHWM:") - start);
    return 0;
}

// Peak extra resident memory, in bytes, of one conversion, measured in a new
// process so that no memory freed earlier by this one hides the peak.
double PeakBytesOfOneConversion(const QString &path, const QString &warmUpPath)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--peak-of=") + path, QStringLiteral("--warm-up=") + warmUpPath});
    if (!child.waitForFinished(120000) || child.exitCode() != 0)
        return -1;
    bool ok = false;
    const long kb = child.readAllStandardOutput().trimmed().toLong(&ok);
    return ok ? static_cast<double>(kb) * 1024.0 : -1;
}

void BM_LoadAndMakeNVData(benchmark::State &state)
{
    const int s = static_cast<int>(state.range(0));
    const int f = static_cast<int>(state.range(1));
    const QString path = PathOf(s, f);
    g_nMaxWidth = 512;
    g_nThreshold = 128;
    CBmp2NV conv;
    for (auto _ : state) {
        if (!conv.LoadImageFile(path)) {
            state.SkipWithError("image does not decode");
            return;
        }
        conv.MakeNVRaster(false);
        benchmark::DoNotOptimize(conv.m_byNVData.data());
        benchmark::ClobberMemory();
    }
    const double decoded = 4.0 * kSizes[s].width * kSizes[s].height; // 32-bit decoded image
    const double peak = PeakBytesOfOneConversion(path, WarmUpPathOf(f));
    state.SetLabel(QString::asprintf("%s %dx%d -> %dx%d", kFormats[f], kSizes[s].width,
                                     kSizes[s].height, conv.m_nWidthNV, conv.m_nHeightNV)
                       .toStdString());
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["decoded_MB"] = decoded / 1e6;
    state.counters["peak_per_decoded"] = peak / decoded;
}

// Decoding alone (Qt's reader and the 24-bit copy), to show where the time goes.
void BM_DecodeOnly(benchmark::State &state)
{
    const QString path = PathOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        Image24 image;
        if (!DecodeImageFile(path, image)) {
            state.SkipWithError("image does not decode");
            return;
        }
        benchmark::DoNotOptimize(image.bits.data());
    }
}

// The first and largest step of the cascade alone: 6000 x 4000 to 4096 x 2730.
void BM_ResizeFirstStep(benchmark::State &state)
{
    const int a = 6000;
    const int b = 4000;
    const int w = 4096;
    const int h = b * w / a;
    std::vector<std::uint8_t> src(static_cast<size_t>(a) * b * 3);
    std::uint32_t seed = 1;
    for (std::uint8_t &byte : src) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    std::vector<std::uint8_t> dst(static_cast<size_t>(w) * h * 3);
    for (auto _ : state) {
        CBmp2NV::ResizeBicubic(src.data(), a, b, a * 3, dst.data(), w, h, w * 3);
        benchmark::DoNotOptimize(dst.data());
    }
}

BENCHMARK(BM_ResizeFirstStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndMakeNVData)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_DecodeOnly)->ArgsProduct({{2}, {0, 1}})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strncmp(argv[1], "--peak-of=", 10) == 0 &&
        std::strncmp(argv[2], "--warm-up=", 10) == 0)
        return PrintPeakOfOneConversion(QString::fromLocal8Bit(argv[1] + 10),
                                        QString::fromLocal8Bit(argv[2] + 10));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!MakeFiles())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_dir.reset();
    return 0;
}
