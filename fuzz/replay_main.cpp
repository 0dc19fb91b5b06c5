// Runs fuzz inputs through LLVMFuzzerTestOneInput without libFuzzer, so the committed corpora and
// regression inputs replay as ordinary tests with any compiler.
//
//   <name>_fuzzer [--inputs=N] PATH...
//     PATH          a file or a directory (searched recursively); a PATH that does not exist,
//                   or a directory without a file, is an error
//     --inputs=N    the number of inputs the PATHs must hold: the build counts the committed
//                   ones, so a replay that read fewer (or none) fails
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fs = std::filesystem;

int main(int argc, char **argv) {
    std::vector<fs::path> inputs;
    long want = -1;
    for (int i = 1; i < argc; i++) {
        if (strncmp(argv[i], "--inputs=", 9) == 0) {
            char *end = nullptr;
            want = strtol(argv[i] + 9, &end, 10);
            if (end == argv[i] + 9 || *end != '\0' || want < 0) {
                fprintf(stderr, "bad count: %s\n", argv[i]);
                return 2;
            }
            continue;
        }
        fs::path p(argv[i]);
        std::error_code ec;
        size_t before = inputs.size();
        if (fs::is_directory(p, ec)) {
            for (const auto &entry : fs::recursive_directory_iterator(p)) {
                if (entry.is_regular_file()) inputs.push_back(entry.path());
            }
        } else if (fs::is_regular_file(p, ec)) {
            inputs.push_back(p);
        }
        if (inputs.size() == before) {
            fprintf(stderr, "no input in %s\n", argv[i]);
            return 1;
        }
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    if (want >= 0 && inputs.size() != static_cast<size_t>(want)) {
        fprintf(stderr, "%zu inputs found, %ld expected\n", inputs.size(), want);
        return 1;
    }
    for (const auto &path : inputs) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            fprintf(stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
        /* never a null pointer, also for an empty input */
        bytes.reserve(bytes.size() + 1);
        printf("replay %s (%zu bytes)\n", path.c_str(), bytes.size());
        fflush(stdout);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    printf("%zu inputs passed\n", inputs.size());
    return 0;
}
