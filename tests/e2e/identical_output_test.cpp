// The program's speed-ups must not change a single output byte. Each case
// runs a whole scenario as "depletion run" in a fresh folder and compares the
// SHA-256 of its standard output and of every file under Outputs/ (sorted by
// path) with the hashes recorded from the program before the speed-ups
// (tests/e2e/hashes/<case>.txt, the format bench/run writes and checks for
// the larger benchmark worlds as well).
//
// The cases: the benchmark worlds of 10^4 and 10^5 wells (their inputs are
// bench/scenarios/, written by bench/gen.py --seed 1) and examples/small.
//
// After an intended change of the results, regenerate with
// DEPLETION_REGENERATE_HASHES=1 build/e2e_tests --gtest_filter='identical*'
// (and bench/run --record for the larger worlds), then review why they moved.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

// SHA-256 of a byte string (FIPS 180-4).
class sha256 {
  public:
    explicit sha256(const std::string& data) {
        std::vector<unsigned char> m(data.begin(), data.end());
        const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
        m.push_back(0x80);
        while (m.size() % 64 != 56)
            m.push_back(0);
        for (int i = 7; i >= 0; --i)
            m.push_back(static_cast<unsigned char>(bits >> (8 * i)));
        for (std::size_t block = 0; block < m.size(); block += 64)
            compress(&m[block]);
    }

    std::string hex() const {
        std::string text;
        char digits[9];
        for (std::uint32_t word : h_) {
            std::snprintf(digits, sizeof digits, "%08x", word);
            text += digits;
        }
        return text;
    }

  private:
    static std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

    void compress(const unsigned char* p) {
        static constexpr std::array<std::uint32_t, 64> k = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
            0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
            0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
            0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
            0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
            0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
            0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
            0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
            0xc67178f2};
        std::array<std::uint32_t, 64> w{};
        for (int i = 0; i < 16; ++i)
            w[i] = static_cast<std::uint32_t>(p[4 * i]) << 24 |
                   static_cast<std::uint32_t>(p[4 * i + 1]) << 16 |
                   static_cast<std::uint32_t>(p[4 * i + 2]) << 8 | p[4 * i + 3];
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::array<std::uint32_t, 8> v = h_;
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t s1 = rotr(v[4], 6) ^ rotr(v[4], 11) ^ rotr(v[4], 25);
            const std::uint32_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
            const std::uint32_t t1 = v[7] + s1 + ch + k[i] + w[i];
            const std::uint32_t s0 = rotr(v[0], 2) ^ rotr(v[0], 13) ^ rotr(v[0], 22);
            const std::uint32_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
            const std::uint32_t t2 = s0 + maj;
            v = {t1 + t2, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
        }
        for (int i = 0; i < 8; ++i)
            h_[i] += v[i];
    }

    std::array<std::uint32_t, 8> h_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
};

using depletion::testing::read_file;

// "status N", then "<sha256>  stdout" and "<sha256>  Outputs/..." for every
// output file, sorted by path. The completion marker Outputs/manifest.json
// (the program's version and the inputs' hashes) is left out; it is checked
// in run_folder_test.cpp.
std::string hashlines(const fs::path& run, const depletion::testing::ProgramResult& result) {
    std::string lines = "status " + std::to_string(result.status) + "\n";
    lines += sha256(result.out).hex() + "  stdout\n";
    std::vector<std::string> files;
    if (fs::exists(run / "Outputs"))
        for (const auto& entry : fs::recursive_directory_iterator(run / "Outputs"))
            if (entry.is_regular_file() && entry.path() != run / "Outputs" / "manifest.json")
                files.push_back(fs::relative(entry.path(), run).generic_string());
    std::sort(files.begin(), files.end());
    for (const std::string& file : files)
        lines += sha256(read_file(run / file)).hex() + "  " + file + "\n";
    return lines;
}

struct hashcase {
    std::string name;    // tests/e2e/hashes/<name>.txt
    std::string inputs;  // Inputs folder, relative to the source tree
};

class identical : public ::testing::TestWithParam<hashcase> {};

TEST_P(identical, outputHashesMatchTheRecordedOnes) {
    const hashcase& c = GetParam();
    const fs::path source(DEPLETION_SOURCE_DIR);
    const depletion::testing::ScratchFolder scratch;
    fs::create_directories(scratch.path() / "run");
    fs::copy(source / c.inputs, scratch.path() / "run" / "Inputs", fs::copy_options::recursive);
    const depletion::testing::ProgramResult result =
        depletion::testing::run_program(scratch.path(), "run");
    const std::string got = hashlines(scratch.path() / "run", result);

    const fs::path hashfile = source / "tests/e2e/hashes" / (c.name + ".txt");
    if (std::getenv("DEPLETION_REGENERATE_HASHES") != nullptr) {
        std::ofstream(hashfile, std::ios::binary) << got;
        GTEST_SKIP() << "hashes written to " << hashfile;
    }
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(hashfile), got) << "output of " << c.inputs << " differs";
}

INSTANTIATE_TEST_SUITE_P(
    scenarios, identical,
    ::testing::Values(hashcase{"bench-wells10000", "bench/scenarios/wells10000/Inputs"},
                      hashcase{"bench-wells100000", "bench/scenarios/wells100000/Inputs"},
                      hashcase{"examples-small", "examples/small/Inputs"}),
    [](const ::testing::TestParamInfo<hashcase>& case_info) {
        std::string name = case_info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

}  // namespace
