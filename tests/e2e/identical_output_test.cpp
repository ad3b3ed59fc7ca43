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
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "driver/sha256.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

using depletion::testing::output_tree;
using depletion::testing::read_file;

// The SHA-256 of bytes, as 64 lowercase hex digits.
std::string sha256_hex(const std::string& bytes) {
    depletion::Sha256 hash;
    hash.add(bytes.data(), bytes.size());
    return hash.hex();
}

// "status N", then "<sha256>  stdout" and "<sha256>  Outputs/..." for every
// output file, sorted by path. The completion marker Outputs/manifest.json
// (the program's version and the inputs' hashes) is left out; it is checked
// in run_folder_test.cpp.
std::string hashlines(const fs::path& run, const depletion::testing::ProgramResult& result) {
    std::string lines = "status " + std::to_string(result.status) + "\n";
    lines += sha256_hex(result.out) + "  stdout\n";
    for (const std::string& file : output_tree(run / "Outputs"))
        lines += sha256_hex(read_file(run / "Outputs" / file)) + "  Outputs/" + file + "\n";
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
