#include "driver/run.h"

#include <chrono>
#include <new>
#include <sstream>
#include <string>
#include <utility>

#include "driver/aggregates.h"
#include "driver/interaction.h"
#include "driver/paths.h"
#include "driver/raw_outputs.h"
#include "driver/run_folder.h"
#include "simulation/tables.h"

namespace depletion {

namespace {

// The refusal message in run_inputs spells this number out as text, so the two must change
// together.
constexpr int kParameterLines = 24;

// Flushes standard output first, so that the run's ordinary text comes before the error where both
// streams share a terminal. The returned status is ready to be stored in the result.
int fatal(const Console& console, const std::string& what) {
    console.out.flush();
    console.err << "depletion: " << what << '\n';
    return kStatusStopped;
}

}  // namespace

RunResult run_inputs(const RunInputs& inputs, const Console& console) {
    RunResult result;
    console.out << inputs.folder << '\n';
    const std::string parameters_path = parameter_path(inputs.folder);
    if (!inputs.parameters.readable) {
        result.status = fatal(console, "cannot read " + parameters_path);
        return result;
    }
    if (!inputs.refused.empty()) {
        result.status = fatal(console, inputs.refused);
        return result;
    }
    // The echo is held until the lines are counted: a short file is refused
    // with nothing but the run folder on standard output.
    std::istringstream parameter_text(inputs.parameters.text);
    std::ostringstream echo;
    const ParameterFile parameters = read_parameters(parameter_text, echo);
    if (parameters.lines < kParameterLines) {
        result.status =
            fatal(console, parameters_path + " holds " + std::to_string(parameters.lines) +
                               " lines; it needs 24, one per parameter");
        return result;
    }
    console.out << echo.str();

    std::vector<MineRow> mines;
    for (const std::vector<std::string>& cells : inputs.mines.rows) {
        MineRow row;
        if (mine_row(cells, row))
            mines.push_back(std::move(row));
    }
    std::vector<FieldRow> fields;
    for (const std::vector<std::string>& cells : inputs.fields.rows) {
        FieldRow row;
        if (field_row(cells, console.out, row))
            fields.push_back(std::move(row));
    }
    if (mines.empty() && fields.empty()) {
        result.status =
            fatal(console, "no resource to simulate: neither " + mine_path(inputs.folder) +
                               " nor " + field_path(inputs.folder) + " has an accepted row");
        return result;
    }
    // A table left out by mistake would otherwise go unnoticed: the run goes
    // on with the other one.
    if (inputs.mines.missing && inputs.mines.rows.empty())
        console.out << "note: " << mine_path(inputs.folder)
                    << " is missing; the run has no mine resources\n";
    if (inputs.fields.missing && inputs.fields.rows.empty())
        console.out << "note: " << field_path(inputs.folder)
                    << " is missing; the run has no field resources\n";

    // A run that had to be stopped (it could not end, or would not fit in
    // memory) has said why on standard error; what it simulated is written
    // as usual and the exit status is 2.
    const auto start = std::chrono::steady_clock::now();
    SimulationOutcome outcome = run_simulation(fields, mines, parameters.params, console);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    result.simulation_seconds = took.count();
    result.series = std::move(outcome.series);
    const std::string& stopped = outcome.stop_notice;
    if (!stopped.empty())
        result.status = kStatusStopped;
    result.has_outputs = stopped.empty() || !result.series.empty();
    if (!result.has_outputs)
        console.out.flush();
    return result;
}

int write_outputs(const std::string& runfolder, const RunResult& result, std::ostream& console) {
    // Returning before remove_manifest leaves the tables and marker of an earlier run as they
    // were.
    if (!result.has_outputs)
        return result.status;
    // The tables about to be written are no longer those an earlier marker
    // vouched for; and nothing is written through a linked folder (the
    // command line has refused both before its run).
    remove_manifest(runfolder);
    const std::string foreign = foreign_output_folder(runfolder);
    if (!foreign.empty()) {
        console << "depletion: " << foreign << ": move it away and write again\n";
        return kStatusStopped;
    }
    const std::vector<Series>& series = result.series;
    const OutputBasis basis = output_basis(series);
    bool complete = write_raw_files(runfolder, series, console);
    // The call stands to the left of && so that it runs even when an earlier table was lost; the
    // other way round, one lost file would skip all later tables.
    complete = write_summary(runfolder, series, basis, console) && complete;
    complete = write_country_tables(runfolder, series, basis, console) && complete;
    complete = write_mineral_tables(runfolder, series, basis, console) && complete;
    console.flush();
    // A stopped run keeps status 2 even if files were lost as well.
    if (result.status != kStatusDone)
        return result.status;
    return complete ? kStatusDone : kStatusOutputLost;
}

// The marker records the status as passed in. A failed write only turns 0 into 1, so a status of 1
// or 2 is kept.
void mark_complete(const std::string& runfolder, const InputHashes& hashes, std::ostream& console,
                   int& status) {
    if (write_manifest(runfolder, status, hashes))
        return;
    console << "doh\n" << manifest_path(runfolder) << '\n';
    if (status == kStatusDone)
        status = kStatusOutputLost;
}

int write_run_folder(const std::string& runfolder, const RunResult& result, std::ostream& console) {
    // Held until the function returns, so the lock covers the tables and the marker alike.
    const RunFolderLock lock(runfolder);
    if (!lock.held()) {
        console << "depletion: " << locked_message(runfolder) << '\n';
        return kStatusStopped;
    }
    if (!result.has_outputs)
        return result.status;
    // Tested here as well as in write_outputs, because that function removes the old marker before
    // its test and a marker would still be written after its refusal.
    const std::string foreign = foreign_output_folder(runfolder);
    if (!foreign.empty()) {
        console << "depletion: " << foreign << ": move it away and write again\n";
        return kStatusStopped;
    }
    const InputHashes hashes = hash_inputs(runfolder);
    int status = write_outputs(runfolder, result, console);
    mark_complete(runfolder, hashes, console, status);
    return status;
}

void note_output_messages(const std::vector<Series>& series, std::ostream& console) {
    const std::vector<std::vector<std::string>> key_names = split_keys(series);
    std::vector<std::size_t> odd;
    for (std::size_t i = 0; i < series.size(); ++i)
        if (key_names[i].size() != 6)
            odd.push_back(i);
    if (odd.empty())
        return;
    const std::size_t countries = collect_names(key_names).countries.size();
    // Pass 0 stands for the summary and each further pass for one country file: with two
    // countries, one odd key is printed three times. Passes are the outer loop, so the odd keys
    // come out file by file.
    for (std::size_t pass = 0; pass <= countries; ++pass)
        for (std::size_t i : odd)
            note_odd_key(console, series[i].key);
}

std::string out_of_memory_message() {
    return "depletion: out of memory\n";
}

MemoryRun run_in_memory(const RunInputs& inputs) {
    MemoryRun run;
    // Made before the run: when the memory runs out, there may be none left
    // to say so (threads beside this one may hold it all).
    std::string stopped = out_of_memory_message();
    std::ostringstream out;
    std::ostringstream err;
    try {
        run.result = run_inputs(inputs, Console{out, err});
        if (run.result.has_outputs)
            note_output_messages(run.result.series, out);
    } catch (const std::bad_alloc&) {
        // The run is given up whole, as the command line gives it up: the
        // console text so far and the message, status 2, nothing to write.
        run.result = RunResult{};
        run.result.status = kStatusStopped;
        try {
            run.out = out.str();
            run.err = err.str() + stopped;
        } catch (const std::bad_alloc&) {
            // No room for the console text: the message alone.
            run.out.clear();
            run.err = std::move(stopped);
        }
        return run;
    }
    run.out = out.str();
    run.err = err.str();
    return run;
}

}  // namespace depletion
