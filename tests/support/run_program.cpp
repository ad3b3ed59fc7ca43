#include "tests/support/run_program.h"

#include <sys/wait.h>

#include <cstdlib>

#include "tests/support/scratch_folder.h"

namespace depletion::testing {
namespace {

// A text between single quotes for the shell, the quotes inside it escaped.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs "cd working_folder && command" in the shell, standard output and
// error to files of a capture folder of its own.
ProgramResult run_shell(const std::filesystem::path& working_folder, const std::string& command) {
    const ScratchFolder capture("capture");
    const std::filesystem::path out = capture.path() / "stdout";
    const std::filesystem::path err = capture.path() / "stderr";
    const std::string full = "cd " + quoted(working_folder.string()) + " && " + command + " > " +
                             quoted(out.string()) + " 2> " + quoted(err.string()) + " < /dev/null";
    const int raw = std::system(full.c_str());
    ProgramResult result;
    if (raw != -1 && WIFEXITED(raw))
        result.status = WEXITSTATUS(raw);
    result.out = read_file(out);
    result.err = read_file(err);
    return result;
}

}  // namespace

ProgramResult run_command(const std::filesystem::path& working_folder, const std::string& command) {
    return run_shell(working_folder, "{ " + command + "; }");
}

ProgramResult run_program(const std::filesystem::path& working_folder,
                          const std::string& run_folder, const RunOptions& options) {
    // exec: the shell becomes timeout, which dies of the signal that killed
    // the program, so that a crash shows as a status of -1.
    std::string command = "exec timeout -k 5 " + std::to_string(options.seconds) + " ";
    if (!options.wrapper.empty())
        command += options.wrapper + " ";
    command += quoted(DEPLETION_BINARY) + " " + quoted(run_folder);
    return run_shell(working_folder, command);
}

}  // namespace depletion::testing
