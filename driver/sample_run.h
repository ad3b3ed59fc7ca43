#pragma once
// Samples of a batch run on the base inputs parsed once: each sample copies
// the parsed records, applies its own edits to them and runs the
// simulation, printing nothing and keeping only the aggregate rows asked
// for. The numbers are those of the text path (the edits written into the
// cells' text, the edited files read and run, the tables made): an edit
// gives the record exactly the double the edited cell reads back as. An
// edit that the records cannot take as the text would (a cell of the change
// triple or of a disruption, a result that is not a finite number, a row
// the reader turned down) sends its sample down the text path whole.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "driver/edits.h"
#include "driver/inputs.h"
#include "driver/interaction.h"
#include "simulation/series.h"
#include "simulation/tables.h"

namespace depletion {

// The base inputs read as the run reads them, once for every sample.
struct ParsedBase {
    RunInputs inputs;  // the text, for samples that take the text path
    bool parsed =
        false;  // false: the base stops before it simulates; every sample takes the text path
    ParameterFile parameters;
    std::array<double, 24> parameter_numbers{};  // the number of each line, before any truncation
    std::vector<FieldRow> fields;
    std::vector<MineRow> mines;
    // Per table row: its place among the accepted rows, or kNotAccepted.
    std::vector<std::size_t> field_place;
    std::vector<std::size_t> mine_place;
    // Per table row: cells 17 and 18 hold a number (not "none"), and the
    // change triple's new rate is the row's own rate (cell 20 holds none).
    std::vector<std::array<bool, 2>> field_optional;
    std::vector<std::array<bool, 2>> mine_optional;
    std::vector<bool> field_rate_follows;
    std::vector<bool> mine_rate_follows;
};

constexpr std::size_t kNotAccepted = static_cast<std::size_t>(-1);

ParsedBase parse_base(const RunInputs& inputs);

// The records of one sample.
struct ParsedSample {
    ModelParameters params;
    std::vector<FieldRow> fields;
    std::vector<MineRow> mines;
};

// The base's records with edits applied, or false when the sample must take
// the text path (out is then unspecified).
bool edit_parsed(const ParsedBase& base, const std::vector<Edit>& edits, ParsedSample& out);

// An aggregate row the caller keeps: a row of Minerals.csv (the minerals
// and the world rows Production, Recycle, Demand) or of Continents.csv,
// by its name (the last row of that name, as a lookup by name finds it).
enum class PickTable { minerals, continents };
struct SeriesPick {
    PickTable table = PickTable::minerals;
    std::string row;
};

// What a sample keeps: its status and standard error (the stop notice),
// and the picked rows over its year columns (picks x years, NaN where a
// row has no value or is missing). A sample that was stopped keeps no rows.
struct SampleSeries {
    int status = 0;
    std::string err;
    double simulation_seconds = 0.0;  // wall time of the simulation
    double simulation_cpu_seconds =
        0.0;              // CPU time of its thread in it (a text-path sample: its run)
    bool parsed = false;  // it ran on the parsed records (false: the text path)
    int first_year = 0;
    std::size_t years = 0;
    std::vector<float> values;
};

// The picked rows of a run's series, as the aggregate tables hold them.
void pick_rows(const std::vector<Series>& series, const std::vector<SeriesPick>& picks,
               SampleSeries& out);

// One sample: base with edits, run, its picked rows. A sample that runs out
// of memory fails alone with the command line's message and status 2.
SampleSeries run_sample_series(const ParsedBase& base, const std::vector<Edit>& edits,
                               const std::vector<SeriesPick>& picks);

}  // namespace depletion
