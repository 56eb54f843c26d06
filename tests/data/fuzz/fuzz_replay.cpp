// Runs a fuzz target over files and directories of inputs, for compilers
// without libFuzzer: CI replays the corpus and a bounded number of mutations
// of it under the sanitizers.
//     rvl_fuzz_X_replay [--mutations N] PATH...
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size);

int main(int argc, char **argv) {
    long mutations = 0;
    std::vector<std::vector<uint8_t>> inputs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mutations") == 0 && i + 1 < argc) {
            mutations = std::strtol(argv[++i], nullptr, 10);
            continue;
        }
        std::filesystem::path p(argv[i]);
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(p))
            for (auto &e : std::filesystem::directory_iterator(p)) files.push_back(e.path());
        else
            files.push_back(p);
        for (auto &f : files) {
            std::ifstream in(f, std::ios::binary);
            inputs.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
    }
    for (auto &in : inputs) LLVMFuzzerTestOneInput(in.data(), in.size());
    // Byte flips, truncations and insertions of the inputs, from a fixed seed.
    std::mt19937 rng(12345);
    for (long m = 0; m < mutations && !inputs.empty(); ++m) {
        std::vector<uint8_t> v = inputs[rng() % inputs.size()];
        int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            int what = static_cast<int>(rng() % 4);
            if (v.empty()) what = 3;
            std::size_t at = v.empty() ? 0 : rng() % v.size();
            if (what == 0)
                v[at] = static_cast<uint8_t>(rng());
            else if (what == 1)
                v[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
            else if (what == 2)
                v.resize(at);
            else
                v.insert(v.begin() + static_cast<long>(at), static_cast<uint8_t>(rng()));
        }
        LLVMFuzzerTestOneInput(v.data(), v.size());
    }
    std::printf("replayed %zu inputs and %ld mutations\n", inputs.size(), mutations);
    return 0;
}
