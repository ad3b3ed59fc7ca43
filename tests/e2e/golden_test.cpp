// Whole runs of the real program compared byte for byte with golden files:
// standard output, exit status, an empty standard error and every file under
// Outputs/.
//
// Each folder tests/e2e/cases/<name>/ holds expected/ (stdout.txt,
// status.txt and the Outputs/ tree) and the run folder's inputs: its own
// Inputs/, or a line in inputs.txt naming an Inputs folder of the source
// tree (the world case runs the bundled example, examples/world/Inputs, so
// that the example and its golden run cannot drift apart). The run is made
// in a fresh temporary folder as "depletion run", so the first line of
// standard output is always "run".
//
// How the golden files were checked: every case was also run through an
// independent implementation of the model written from the model's
// definition alone (not from this code, tests/crosscheck/), and both gave
// the same bytes; the world case's files are besides checked against
// figures derived by hand from its inputs in world_example_test.cpp.
//
// To regenerate after an intended change: DEPLETION_REGENERATE_GOLDEN=1
// build/e2e_tests --gtest_filter='cases/golden*' (or
// 'cases/golden.*/world' for one case), then review the diff.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;
using depletion::testing::file_tree;
using depletion::testing::output_tree;
using depletion::testing::read_file;
using depletion::testing::write_file;

namespace {

const fs::path kSource = fs::path(DEPLETION_SOURCE_DIR);
const fs::path kCases = kSource / "tests/e2e/cases";

// The Inputs folder of a case: its own, or the one its inputs.txt names;
// empty when it has neither.
fs::path inputs_of(const fs::path& case_folder) {
    if (fs::is_directory(case_folder / "Inputs"))
        return case_folder / "Inputs";
    std::string named = read_file(case_folder / "inputs.txt");
    while (!named.empty() && std::isspace(static_cast<unsigned char>(named.back())))
        named.pop_back();
    return named.empty() ? fs::path() : kSource / named;
}

std::vector<std::string> case_names() {
    std::vector<std::string> names;
    if (fs::exists(kCases))
        for (const auto& entry : fs::directory_iterator(kCases))
            if (!inputs_of(entry.path()).empty())
                names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class golden : public ::testing::TestWithParam<std::string> {};

TEST_P(golden, runMatchesItsGoldenFiles) {
    const fs::path case_folder = kCases / GetParam();
    const fs::path expected = case_folder / "expected";
    const fs::path inputs = inputs_of(case_folder);
    ASSERT_TRUE(fs::is_directory(inputs)) << inputs;
    const depletion::testing::ScratchFolder scratch;
    fs::create_directories(scratch.path() / "run");
    fs::copy(inputs, scratch.path() / "run" / "Inputs", fs::copy_options::recursive);
    const depletion::testing::ProgramResult result =
        depletion::testing::run_program(scratch.path(), "run");
    const fs::path outputs = scratch.path() / "run" / "Outputs";

    if (std::getenv("DEPLETION_REGENERATE_GOLDEN") != nullptr) {
        fs::remove_all(expected);
        fs::create_directories(expected);
        write_file(expected / "stdout.txt", result.out);
        write_file(expected / "status.txt", std::to_string(result.status) + "\n");
        if (fs::exists(outputs))
            fs::copy(outputs, expected / "Outputs", fs::copy_options::recursive);
        fs::remove(expected / "Outputs/manifest.json");
        GTEST_SKIP() << "golden files regenerated in " << expected;
    }

    EXPECT_EQ(read_file(expected / "stdout.txt"), result.out);
    EXPECT_EQ(read_file(expected / "status.txt"), std::to_string(result.status) + "\n");
    EXPECT_EQ(result.err, "");
    const std::set<std::string> want = file_tree(expected / "Outputs");
    const std::set<std::string> got = output_tree(outputs);
    EXPECT_EQ(want, got);
    for (const std::string& file : want) {
        if (got.count(file) == 0)
            continue;
        EXPECT_EQ(read_file(expected / "Outputs" / file), read_file(outputs / file)) << file;
    }
}

INSTANTIATE_TEST_SUITE_P(cases, golden, ::testing::ValuesIn(case_names()),
                         [](const ::testing::TestParamInfo<std::string>& case_info) {
                             std::string name = case_info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(golden);

}  // namespace
