// depletion RUNFOLDER: reads the run folder's parameter file and resource
// tables, simulates every resource year by year, and writes the result
// series and the aggregate tables into the run folder's Outputs folder.
//
// Exit status: 0 success; 1 the run finished but some output was lost;
// 2 fatal input error: nothing simulated, or a run that could not end was
// stopped (its years so far are written), or the run folder was locked by
// another run or its output folders are links or no folders, or the run
// ran out of memory.
//
// Around the run: the lock on the run folder is taken first and held to the
// end; the completion marker Outputs/manifest.json of an earlier run is
// removed, and written (last, and only when something was written) once
// every output is in place. Each output file is written whole or not at all.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <exception>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/inputs.h"
#include "driver/paths.h"
#include "driver/run.h"
#include "driver/run_folder.h"

namespace {

void printusage(std::ostream& out) {
    out << "usage: depletion RUNFOLDER\n"
           "Reads RUNFOLDER/Inputs/Interaction.csv, Mine.csv and Field.csv and writes the\n"
           "results under RUNFOLDER/Outputs/.\n";
}

// Descriptors 0, 1 and 2 are open before the program opens anything: a
// closed one is given /dev/null, so that no output file takes its number
// and receives the console text.
void open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is the one that is closed.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd && opened >= 0)
            ::close(opened);
    }
}

// Stops before the run: the run folder line, then the reason.
int refuse(const std::string& runfolder, const std::string& why) {
    std::cout << runfolder << '\n';
    std::cout.flush();
    std::cerr << "depletion: " << why << '\n';
    return depletion::kStatusStopped;
}

int run_folder(const std::string& runfolder) {
    using namespace depletion;
    // First the lock: a run that finds its folder locked must not touch the
    // marker (or anything else) of the run that holds it.
    const RunFolderLock lock(runfolder);
    if (!lock.held())
        return refuse(runfolder, locked_message(runfolder));
    if (!remove_manifest(runfolder))
        return refuse(runfolder, "cannot remove " + manifest_path(runfolder) +
                                     ", the completion marker of an earlier run");
    const std::string foreign = foreign_output_folder(runfolder);
    if (!foreign.empty())
        return refuse(runfolder, foreign + ": move it away and run again");

    // Read, run, write: the run itself is the library's run from memory.
    const InputHashes hashes = hash_inputs(runfolder);
    int status = kStatusStopped;
    bool written = false;
    {
        RunInputs inputs;
        try {
            inputs = read_run_inputs(runfolder);
        } catch (const std::bad_alloc&) {
            return refuse(runfolder, "out of memory while reading the input files of " + runfolder +
                                         "; nothing simulated");
        }
        const RunResult result = run_inputs(inputs, Console{std::cout, std::cerr});
        status = write_outputs(runfolder, result, std::cout);
        written = result.has_outputs;
    }
    if (written)
        mark_complete(runfolder, hashes, std::cout, status);
    std::cout.flush();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace depletion;
    open_standard_descriptors();
    // A console that stops reading (a closed pipe: "depletion run | head")
    // must not end the run: its writes fail instead, and the output files
    // are written in full. The exit status is that of the files.
    std::signal(SIGPIPE, SIG_IGN);
    std::ios::sync_with_stdio(false);

    if (argc < 2) {
        printusage(std::cerr);
        return 2;
    }
    const std::string first = argv[1];
    if (argc == 2 && (first == "-h" || first == "--help")) {
        printusage(std::cout);
        return 0;
    }
    if (argc == 2 && first == "--version") {
        std::cout << "depletion " << DEPLETION_VERSION << '\n';
        return 0;
    }

    // A run that cannot get the memory it needs ends with a message, never
    // an abort: what was written is whole, and it has no completion marker.
    try {
        return run_folder(first);
    } catch (const std::bad_alloc&) {
        std::cout.flush();
        std::cerr << "depletion: out of memory: the run needs more memory than it was given; "
                     "stopped, Outputs/ is incomplete (no completion marker)\n";
    } catch (const std::length_error&) {
        std::cout.flush();
        std::cerr << "depletion: out of memory: the run needs a table larger than any machine "
                     "holds; stopped, Outputs/ is incomplete (no completion marker)\n";
    }
    return kStatusStopped;
}
