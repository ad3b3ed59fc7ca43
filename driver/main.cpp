// depletion RUNFOLDER: reads the run folder's parameter file and resource
// tables, simulates every resource year by year, and writes the result
// series and the aggregate tables into the run folder's Outputs folder.
//
// Exit status: 0 success; 1 the run finished but some output was lost;
// 2 fatal input error: nothing simulated, or a run that could not end was
// stopped (its years so far are written).

#include <iostream>
#include <string>
#include <vector>

#include "driver/inputs.h"
#include "driver/run.h"

namespace {

void printusage(std::ostream& out) {
    out << "usage: depletion RUNFOLDER\n"
           "Reads RUNFOLDER/Inputs/Interaction.csv, Mine.csv and Field.csv and writes the\n"
           "results under RUNFOLDER/Outputs/.\n";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace depletion;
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

    // Read, run, write: the run itself is the library's run from memory.
    const RunInputs inputs = read_run_inputs(first);
    const RunResult result = run_inputs(inputs, Console{std::cout, std::cerr});
    const int status = write_outputs(first, result, std::cout);
    std::cout.flush();
    return status;
}
