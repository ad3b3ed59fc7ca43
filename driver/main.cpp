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

#include "driver/aggregates.h"
#include "driver/interaction.h"
#include "driver/paths.h"
#include "driver/rawoutputs.h"
#include "simulation/run_simulation.h"
#include "simulation/tables.h"

namespace {

constexpr int kparameterlines = 24;

void printusage(std::ostream& out) {
    out << "usage: depletion RUNFOLDER\n"
           "Reads RUNFOLDER/Inputs/Interaction.csv, Mine.csv and Field.csv and writes the\n"
           "results under RUNFOLDER/Outputs/.\n";
}

int fatal(const std::string& what) {
    std::cout.flush();
    std::cerr << "depletion: " << what << '\n';
    return 2;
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

    std::cout << first << '\n';
    const std::string runfolder = first;
    const std::string inputs = join_path(runfolder, "Inputs");

    const std::string interactionpath = join_path(inputs, "Interaction.csv");
    ParameterFile interaction = read_parameter_file(interactionpath);
    if (!interaction.opened)
        return fatal("cannot read " + interactionpath);
    if (interaction.lines < kparameterlines)
        return fatal(interactionpath + " holds " + std::to_string(interaction.lines) +
                     " lines; it needs 24, one per parameter");

    const std::string minepath = join_path(inputs, "Mine.csv");
    const std::string fieldpath = join_path(inputs, "Field.csv");
    const std::vector<MineRow> mines = read_mine_table(minepath);
    const std::vector<FieldRow> fields = read_field_table(fieldpath, std::cout);
    if (mines.empty() && fields.empty())
        return fatal("no resource to simulate: neither " + minepath + " nor " + fieldpath +
                     " has an accepted row");

    // A run that had to be stopped (it could not end, or would not fit in
    // memory) has said why on standard error; what it simulated is written
    // as usual and the exit status is 2.
    const SimulationOutcome outcome =
        run_simulation(fields, mines, interaction.params, Console{std::cout, std::cerr});
    const std::string& stopped = outcome.stop_notice;
    const std::vector<Series>& results = outcome.series;
    if (!stopped.empty() && results.empty()) {
        std::cout.flush();
        return 2;
    }

    SeriesStatistics stats;
    bool complete = write_raw_files(runfolder, results, stats);
    complete = write_summary(runfolder, results, stats) && complete;
    complete = write_country_tables(runfolder, results, stats) && complete;
    complete = write_mineral_tables(runfolder, results, stats) && complete;

    std::cout.flush();
    if (!stopped.empty())
        return 2;
    return complete ? 0 : 1;
}
