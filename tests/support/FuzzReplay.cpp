// Replays a fuzz target's inputs without libFuzzer: every file of the folders
// given (a folder that does not exist holds none) goes once through the same
// LLVMFuzzerTestOneInput the fuzzer calls. A harness that finds a promise
// broken aborts, so the test fails on the file named last on standard error.
// Each input lies in a block of exactly its size, as libFuzzer gives it, so
// that a sanitizer build catches a read past its end.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER...\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        if (!fs::is_directory(argv[i], error))
            continue;
        for (const auto &entry : fs::recursive_directory_iterator(argv[i], error)) {
            // A folder's README says what its files are; it is no input.
            if (entry.is_regular_file() && entry.path().extension() != ".md")
                files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    // A target without a single input would pass without running anything.
    if (files.empty()) {
        std::fprintf(stderr, "no inputs in the folders given\n");
        return 1;
    }

    if (LLVMFuzzerInitialize) {
        int fuzzArgc = 1;
        char **fuzzArgv = argv;
        if (LLVMFuzzerInitialize(&fuzzArgc, &fuzzArgv) != 0) {
            std::fprintf(stderr, "the harness did not start\n");
            return 1;
        }
    }
    for (const fs::path &path : files) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
        if (!in.eof() && in.fail()) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        std::fprintf(stderr, "%s\n", path.c_str());
        // Exactly the input's size (one byte for an empty one, never read).
        auto *copy =
            static_cast<std::uint8_t *>(std::malloc(std::max<std::size_t>(bytes.size(), 1)));
        if (!copy)
            return 1;
        std::memcpy(copy, bytes.data(), bytes.size());
        LLVMFuzzerTestOneInput(copy, bytes.size());
        std::free(copy);
    }
    std::fprintf(stderr, "%zu inputs replayed\n", files.size());
    return 0;
}
