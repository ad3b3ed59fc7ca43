// Whole runs of the real program compared byte for byte with golden files:
// standard output, exit status and every file under Outputs/.
//
// Each folder tests/e2e/cases/<name>/ holds Inputs/ (a run folder's inputs)
// and expected/ (stdout.txt, status.txt and the Outputs/ tree). The run is
// made in a fresh temporary folder as "depletion run", so the first line of
// standard output is always "run".
//
// How the golden files were checked: every case was also run through an
// independent implementation of the model written from the model's
// definition alone (not from this code), and both gave the same bytes; the
// notes in each case's README.txt say what was checked by hand besides.
//
// To regenerate after an intended change: DEPLETION_REGENERATE_GOLDEN=1
// build/e2e_tests --gtest_filter='golden*', then review the diff.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/runner.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> casenames() {
    std::vector<std::string> names;
    const fs::path root = fs::path(DEPLETION_SOURCE_DIR) / "tests/e2e/cases";
    if (fs::exists(root))
        for (const auto& entry : fs::directory_iterator(root))
            if (fs::exists(entry.path() / "Inputs"))
                names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class golden : public ::testing::TestWithParam<std::string> {};

TEST_P(golden, runMatchesItsGoldenFiles) {
    const fs::path casefolder = fs::path(DEPLETION_SOURCE_DIR) / "tests/e2e/cases" / GetParam();
    const fs::path expected = casefolder / "expected";
    depletion::testing::scratchfolder scratch("golden-" + GetParam());
    fs::create_directories(scratch.path() / "run");
    fs::copy(casefolder / "Inputs", scratch.path() / "run" / "Inputs", fs::copy_options::recursive);
    const depletion::testing::outcome result =
        depletion::testing::rundepletion(scratch.path(), "run");
    const fs::path outputs = scratch.path() / "run" / "Outputs";

    if (std::getenv("DEPLETION_REGENERATE_GOLDEN") != nullptr) {
        fs::remove_all(expected);
        fs::create_directories(expected);
        depletion::testing::writefile(expected / "stdout.txt", result.out);
        depletion::testing::writefile(expected / "status.txt",
                                      std::to_string(result.status) + "\n");
        if (fs::exists(outputs))
            fs::copy(outputs, expected / "Outputs", fs::copy_options::recursive);
        GTEST_SKIP() << "golden files regenerated in " << expected;
    }

    EXPECT_EQ(depletion::testing::readfile(expected / "stdout.txt"), result.out);
    EXPECT_EQ(depletion::testing::readfile(expected / "status.txt"),
              std::to_string(result.status) + "\n");
    EXPECT_EQ(result.err, "");
    const std::set<std::string> want = depletion::testing::filetree(expected / "Outputs");
    const std::set<std::string> got = depletion::testing::filetree(outputs);
    EXPECT_EQ(want, got);
    for (const std::string& file : want) {
        if (got.count(file) == 0)
            continue;
        EXPECT_EQ(depletion::testing::readfile(expected / "Outputs" / file),
                  depletion::testing::readfile(outputs / file))
            << file;
    }
}

INSTANTIATE_TEST_SUITE_P(cases, golden, ::testing::ValuesIn(casenames()),
                         [](const ::testing::TestParamInfo<std::string>& case_info) {
                             std::string name = case_info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(golden);

}  // namespace
