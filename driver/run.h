#pragma once
// One run of the program from inputs held in memory. The command line is
// read_run_inputs, run_inputs and write_outputs in turn; the library runs
// the same without touching a file and keeps the console text.

#include <ostream>
#include <string>
#include <vector>

#include "common/console.h"
#include "driver/inputs.h"
#include "driver/run_folder.h"
#include "simulation/model_parameters.h"
#include "simulation/run_simulation.h"
#include "simulation/series.h"

namespace depletion {

// Exit status of a run: 0 done, 1 done but some output lost, 2 a fatal
// input error (nothing simulated) or a run that had to be stopped.
constexpr int kStatusDone = 0;
constexpr int kStatusOutputLost = 1;
constexpr int kStatusStopped = 2;

struct RunResult {
    std::vector<Series> series;
    int status = kStatusDone;         // before writing: 0 or 2
    bool has_outputs = false;         // something was simulated, so Outputs/ is written
    double simulation_seconds = 0.0;  // wall time of the simulation itself (for benchmarks)
};

// Reads the parameters and the tables and runs the simulation, printing on
// console what the command line prints up to its outputs: the run folder,
// the parameter echo, the field rows, the year count, the fatal or stop
// messages on console.err.
RunResult run_inputs(const RunInputs& inputs, const Console& console);

// Writes RUNFOLDER/Outputs/ from a run ("doh" and the path of every lost
// file on console); returns the exit status of the command line. An earlier
// completion marker is removed first (the command line writes the new one
// after this); a link or file in place of a folder below Outputs/ is refused
// (a message on console, status 2, nothing written).
int write_outputs(const std::string& runfolder, const RunResult& result, std::ostream& console);

// Writes a finished run into RUNFOLDER as the command line does around its
// outputs: under the folder's lock (a locked folder: a message on console,
// status 2, nothing written), the outputs, then the completion marker with
// the hashes of the input files the folder holds ("doh" and status 1 when
// it cannot be written). Returns the exit status.
int write_run_folder(const std::string& runfolder, const RunResult& result, std::ostream& console);

// Writes the completion marker of a run written with status; a marker that
// cannot be written is a lost file: "doh" and its path, status 1.
void mark_complete(const std::string& runfolder, const InputHashes& hashes, std::ostream& console,
                   int& status);

// What writing the outputs prints when every file is written: the line of
// every key that does not split into six names, once for the summary and
// once per country file.
void note_output_messages(const std::vector<Series>& series, std::ostream& console);

// The line that ends a run that ran out of memory (status 2).
std::string out_of_memory_message();

// A run from memory: its result and the console text it would have printed
// (its outputs all written), touching no file.
struct MemoryRun {
    RunResult result;
    std::string out;
    std::string err;
};
MemoryRun run_in_memory(const RunInputs& inputs);

}  // namespace depletion
