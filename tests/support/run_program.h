#pragma once
// Running the built depletion program, the way a user runs it, from a test.

#include <filesystem>
#include <string>

namespace depletion::testing {

// What a run of a program left: its exit status and the bytes it wrote to
// standard output and standard error.
struct ProgramResult {
    int status = -1;  // the exit status; -1 when it did not exit normally
    std::string out;
    std::string err;
};

struct RunOptions {
    // A command the program runs under (for example a namespace wrapper);
    // empty for none.
    std::string wrapper;
    // The time limit: after it the program is stopped and the status is
    // 124, as timeout(1) gives it.
    int seconds = 300;
};

// Runs "depletion run_folder" in working_folder with an empty standard
// input. Standard output and error are captured outside working_folder, so
// the run leaves nothing there but what the program writes itself.
ProgramResult run_program(const std::filesystem::path& working_folder,
                          const std::string& run_folder, const RunOptions& options = {});

// Runs a shell command in working_folder with the same capture.
ProgramResult run_command(const std::filesystem::path& working_folder, const std::string& command);

}  // namespace depletion::testing
