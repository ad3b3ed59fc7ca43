// The program runner reports what the end-to-end tests rely on: the exit
// status, both streams apart, a crash as -1 and the time limit as 124.

#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/scratch_folder.h"

namespace depletion::testing {
namespace {

TEST(run_program, statusAndBothStreams) {
    const ScratchFolder scratch;
    // No run folder: the program says so on standard error and exits with 2.
    const ProgramResult result = run_program(scratch.path(), "missing");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out.rfind("missing\n", 0), 0u) << result.out;
    EXPECT_NE(result.err.find("depletion: "), std::string::npos) << result.err;
    EXPECT_EQ(file_tree(scratch.path()).size(), 0u) << "nothing left in the working folder";
}

TEST(run_program, crashIsMinusOneAndTheTimeLimit124) {
    const ScratchFolder scratch;
    // The wrappers stand in for a program that crashes and one that hangs.
    EXPECT_EQ(run_program(scratch.path(), "run", {"sh -c 'kill -SEGV $$'"}).status, -1);
    EXPECT_EQ(run_program(scratch.path(), "run", {"sh -c 'sleep 10'", 1}).status, 124);
}

TEST(run_command, runsInTheWorkingFolder) {
    const ScratchFolder scratch;
    write_file(scratch.path() / "here.txt", "x");
    const ProgramResult result = run_command(scratch.path(), "ls; echo oops >&2; exit 3");
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, "here.txt\n");
    EXPECT_EQ(result.err, "oops\n");
}

}  // namespace
}  // namespace depletion::testing
