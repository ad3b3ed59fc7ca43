// What the program does to keep a run folder whole, tried on the real
// program: the completion marker Outputs/manifest.json, the lock that lets
// one run at a time use a folder, output files that are whole or absent
// after a SIGKILL, closed standard streams and a console that stops
// reading, and a run that runs out of memory.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "tests/support/run_program.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;
using depletion::testing::output_tree;
using depletion::testing::ProgramResult;
using depletion::testing::read_file;
using depletion::testing::run_command;
using depletion::testing::run_program;
using depletion::testing::RunOptions;
using depletion::testing::ScratchFolder;
using depletion::testing::write_file;

namespace {

const fs::path ksmall = fs::path(DEPLETION_SOURCE_DIR) / "examples/small/Inputs";

// A run folder of the small example.
void smallrun(const fs::path& run) {
    fs::create_directories(run);
    fs::copy(ksmall, run / "Inputs", fs::copy_options::recursive);
}

// A run folder whose run takes a second or so and writes some thousands of
// files: rows copied from the small example's first field row, each with a
// country of its own.
void slowrun(const fs::path& run, int rows) {
    smallrun(run);
    const std::string fields = read_file(ksmall / "Field.csv");
    const std::size_t header_end = fields.find('\n');
    const std::string first =
        fields.substr(header_end + 1, fields.find('\n', header_end + 1) - header_end - 1);
    const std::size_t country = first.find(',') + 1;
    const std::size_t country_end = first.find(',', country);
    std::string text = fields.substr(0, header_end + 1);
    for (int i = 0; i < rows; ++i)
        text += first.substr(0, country) + "Country" + std::to_string(i) +
                first.substr(country_end) + "\n";
    write_file(run / "Inputs/Field.csv", text);
    fs::remove(run / "Inputs/Mine.csv");
}

std::string sha256_of(const fs::path& file) {
    return run_command(file.parent_path(), "sha256sum '" + file.string() + "'").out.substr(0, 64);
}

// Every regular file below root with its bytes; hidden files (the
// temporary names of files being written) listed apart.
struct contents {
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> hidden;
};
contents read_tree(const fs::path& root) {
    contents c;
    for (const std::string& name : output_tree(root)) {
        if (fs::path(name).filename().string().rfind('.', 0) == 0)
            c.hidden[name] = read_file(root / name);
        else
            c.files[name] = read_file(root / name);
    }
    return c;
}

// Starts "depletion run" in cwd with stdout and stderr to files; returns its pid.
pid_t start(const fs::path& cwd, const std::string& folder) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(127);
        const int out = ::open(".started-out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(".started-err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execl(DEPLETION_BINARY, DEPLETION_BINARY, folder.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

int wait_status(pid_t pid) {
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
}

// True once process pid holds a flock on folder, as /proc/locks lists it
// (looked at, not tried, so the test never holds the lock itself).
bool holds_lock(pid_t pid, const fs::path& folder) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0)
        return false;
    const std::string locks = read_file("/proc/locks");
    // Built by appends: GCC 12 warns falsely (-Wrestrict) on the inlined
    // operator+ of a literal and a temporary here.
    std::string who(" ");
    who.append(std::to_string(pid)).append(" ");
    std::string inode(":");
    inode.append(std::to_string(st.st_ino)).append(" ");
    std::size_t start = 0;
    for (std::size_t end; (end = locks.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = locks.substr(start, end - start);
        if (line.find("FLOCK") != std::string::npos && line.find(who) != std::string::npos &&
            line.find(inode) != std::string::npos)
            return true;
    }
    return false;
}

// The marker names the program, its version, the exit status and the
// SHA-256 of each input file (checked with sha256sum); a run that stops on
// its inputs removes an earlier marker and writes none.
TEST(runfolder, manifestWrittenLastAndRemovedAtTheStart) {
    const ScratchFolder scratch;
    smallrun(scratch.path() / "run");
    const ProgramResult r = run_program(scratch.path(), "run");
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path marker = scratch.path() / "run/Outputs/manifest.json";
    const fs::path in = scratch.path() / "run/Inputs";
    EXPECT_EQ(read_file(marker),
              "{\n  \"program\": \"depletion\",\n  \"version\": \"" DEPLETION_VERSION
              "\",\n  \"exit_status\": 0,\n  \"inputs\": {\n"
              "    \"Interaction.csv\": \"" +
                  sha256_of(in / "Interaction.csv") + "\",\n    \"Field.csv\": \"" +
                  sha256_of(in / "Field.csv") + "\",\n    \"Mine.csv\": \"" +
                  sha256_of(in / "Mine.csv") + "\"\n  }\n}\n");
    // Python's json reads it as the tools do.
    const ProgramResult json =
        run_command(scratch.path(),
                    "/usr/bin/python3 -c 'import json,sys; m=json.load(open(sys.argv[1])); "
                    "print(m[\"program\"], m[\"exit_status\"], sorted(m[\"inputs\"]))' '" +
                        marker.string() + "'");
    EXPECT_EQ(json.out, "depletion 0 ['Field.csv', 'Interaction.csv', 'Mine.csv']\n") << json.err;

    const std::string summary = read_file(scratch.path() / "run/Outputs/Raw_Summary.csv");
    fs::remove(in / "Interaction.csv");
    const ProgramResult failed = run_program(scratch.path(), "run");
    EXPECT_EQ(failed.status, 2);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(read_file(scratch.path() / "run/Outputs/Raw_Summary.csv"), summary);
}

// Two real runs of one folder: the second, started while the first holds
// the lock, stops at once with exit status 2 and a message, before it
// touches anything (the first run's marker included); the first ends as a
// run alone does. The lock is not a file descriptor of a fixed number: a
// flock held on descriptor 9 by the caller (as tools/sweep holds one) is no
// lock on the run folder.
TEST(runfolder, secondRunOfAFolderIsRefusedAtOnce) {
    const ScratchFolder scratch;
    const fs::path run = scratch.path() / "run";
    slowrun(run, 1000);
    const pid_t first = start(scratch.path(), "run");
    const auto began = std::chrono::steady_clock::now();
    while (!holds_lock(first, run) &&
           std::chrono::steady_clock::now() - began < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    write_file(run / "Outputs/manifest.json", "a marker the first run removed\n");
    const ProgramResult second =
        run_program(scratch.path(), "run", RunOptions{.wrapper = "", .seconds = 60});
    const bool first_still_running = ::waitpid(first, nullptr, WNOHANG) == 0;
    EXPECT_EQ(second.status, 2);
    EXPECT_EQ(second.out, "run\n");
    EXPECT_EQ(second.err,
              "depletion: run is locked: another run of it is in progress; it was not run (try "
              "again when that run has ended)\n");
    if (first_still_running) {
        EXPECT_EQ(read_file(run / "Outputs/manifest.json"), "a marker the first run removed\n")
            << "the refused run touched the marker";
    }
    EXPECT_EQ(wait_status(first), 0) << read_file(scratch.path() / ".started-err");
    EXPECT_TRUE(first_still_running) << "the first run ended before the second started";
    EXPECT_NE(read_file(run / "Outputs/manifest.json").find("\"exit_status\": 0"),
              std::string::npos);

    // A caller's lock on descriptor 9 (the way tools/sweep holds its own).
    const ProgramResult alone = run_command(
        scratch.path(), "exec 9> callerlock && flock -n 9 && '" DEPLETION_BINARY "' run");
    EXPECT_EQ(alone.status, 0) << alone.err;
}

// A run killed with SIGKILL while it writes its outputs leaves every file
// either whole or absent, and no marker; the next run completes the folder
// (its leftover temporary files taken away).
TEST(runfolder, killedRunLeavesWholeFilesAndNoMarker) {
    const ScratchFolder scratch;
    slowrun(scratch.path() / "reference", 1000);
    ASSERT_EQ(run_program(scratch.path(), "reference").status, 0);
    const contents reference = read_tree(scratch.path() / "reference/Outputs");

    const fs::path run = scratch.path() / "run";
    slowrun(run, 1000);
    const pid_t pid = start(scratch.path(), "run");
    // Killed as soon as the first output file is being written.
    bool writing = false;
    const auto began = std::chrono::steady_clock::now();
    while (!writing && std::chrono::steady_clock::now() - began < std::chrono::seconds(60)) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(run / "Outputs/Raw_Outputs", error)) {
            if (entry.path().filename().string().rfind('.', 0) == 0) {
                writing = true;
                break;
            }
        }
    }
    ::kill(pid, SIGKILL);
    EXPECT_EQ(wait_status(pid), -SIGKILL);
    ASSERT_TRUE(writing) << "no file was seen being written";

    const contents killed = read_tree(run / "Outputs");
    EXPECT_EQ(killed.files.count("manifest.json"), 0u);
    EXPECT_EQ(fs::exists(run / "Outputs/manifest.json"), false);
    EXPECT_LT(killed.files.size(), reference.files.size());
    for (const auto& [name, bytes] : killed.files) {
        const auto there = reference.files.find(name);
        ASSERT_NE(there, reference.files.end()) << name;
        EXPECT_EQ(bytes, there->second) << name << " is not whole";
    }
    EXPECT_LE(killed.hidden.size(), 4u) << "more temporary files than files written at once";

    ASSERT_EQ(run_program(scratch.path(), "run").status, 0);
    const contents again = read_tree(run / "Outputs");
    EXPECT_EQ(again.files, reference.files);
    EXPECT_TRUE(again.hidden.empty());
    EXPECT_TRUE(fs::exists(run / "Outputs/manifest.json"));
}

// Standard output, standard input and standard error closed: no output file
// takes their descriptors, so no console text lands in a table.
TEST(runfolder, closedStandardStreamsCostNoFile) {
    const ScratchFolder scratch;
    smallrun(scratch.path() / "reference");
    ASSERT_EQ(run_program(scratch.path(), "reference").status, 0);
    smallrun(scratch.path() / "run");
    const ProgramResult r = run_command(scratch.path(), "'" DEPLETION_BINARY "' run <&- >&- 2>&-");
    ASSERT_NE(r.status, -1) << "the run did not exit";
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_tree(scratch.path() / "run/Outputs").files,
              read_tree(scratch.path() / "reference/Outputs").files);
}

// A console that stops reading (a pipe whose reader has gone, as under
// "depletion run | head -1"): the run is not ended by SIGPIPE, every file is
// written, and the exit status is that of the files.
TEST(runfolder, closedPipeOnTheConsoleCostsNoFile) {
    const ScratchFolder scratch;
    smallrun(scratch.path() / "reference");
    ASSERT_EQ(run_program(scratch.path(), "reference").status, 0);
    smallrun(scratch.path() / "run");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);  // the reader is gone before the first line
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        if (::chdir(scratch.path().c_str()) != 0)
            ::_exit(127);
        ::dup2(fds[1], 1);
        ::execl(DEPLETION_BINARY, DEPLETION_BINARY, "run", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    EXPECT_EQ(wait_status(pid), 0);
    EXPECT_EQ(read_tree(scratch.path() / "run/Outputs").files,
              read_tree(scratch.path() / "reference/Outputs").files);
}

// A run that cannot get its memory (an address space limit here) ends with
// a message and exit status 2, not an abort, and leaves no marker. Under
// AddressSanitizer, which reserves terabytes of address space, no such
// limit can be set.
TEST(runfolder, outOfMemoryEndsWithAMessage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address space limit stops AddressSanitizer itself";
#else
    const ScratchFolder scratch;
    smallrun(scratch.path() / "run");
    // A Field.csv of 12 lines of 4 MiB of commas: 4 million cells a line,
    // held together, some 1.6 GB, under a limit of 400 MB.
    {
        std::string text = read_file(ksmall / "Field.csv");
        const std::string commas((1 << 22) - 1, ',');
        for (int i = 0; i < 12; ++i)
            text += commas + "\n";
        write_file(scratch.path() / "run/Inputs/Field.csv", text);
    }
    const ProgramResult r =
        run_command(scratch.path(), "ulimit -v 400000 && '" DEPLETION_BINARY "' run");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "run\n");
    EXPECT_EQ(r.err.rfind("depletion: out of memory", 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(scratch.path() / "run/Outputs/manifest.json"));
#endif
}

}  // namespace
