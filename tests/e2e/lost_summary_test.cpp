// A Raw_Summary.csv that cannot be written is lost alone: it is reported
// with "doh" and its path, the exit status is 1, and every other output of
// the world example holds the bytes of its golden run (the aggregate tables
// once lost their rows with it, because their names were gathered while the
// summary was written).

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/run_program.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;
using depletion::testing::file_tree;
using depletion::testing::output_tree;
using depletion::testing::read_file;

namespace {

TEST(lostsummary, everyOtherOutputKeepsItsBytes) {
    const fs::path source = fs::path(DEPLETION_SOURCE_DIR);
    const fs::path golden = source / "tests/e2e/cases/world/expected";
    const depletion::testing::ScratchFolder scratch;
    fs::create_directories(scratch.path() / "run");
    fs::copy(source / "examples/world/Inputs", scratch.path() / "run" / "Inputs",
             fs::copy_options::recursive);
    // A folder where the file should go cannot be opened as a file.
    fs::create_directories(scratch.path() / "run/Outputs/Raw_Summary.csv");

    const depletion::testing::ProgramResult result =
        depletion::testing::run_program(scratch.path(), "run");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, read_file(golden / "stdout.txt") + "doh\nrun/Outputs/Raw_Summary.csv\n");
    EXPECT_EQ(result.err, "");

    std::set<std::string> want = file_tree(golden / "Outputs");
    want.erase("Raw_Summary.csv");
    const std::set<std::string> got = output_tree(scratch.path() / "run/Outputs");
    EXPECT_EQ(want, got);
    for (const std::string& file : want)
        EXPECT_EQ(read_file(golden / "Outputs" / file),
                  read_file(scratch.path() / "run/Outputs" / file))
            << file;
}

}  // namespace
