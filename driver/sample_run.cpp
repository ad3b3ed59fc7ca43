/*
 * Simulates one sample, a base run with a list of edits, and returns only the picked rows of the
 * aggregate tables. parse_base reads the base inputs once into records; run_sample_series then
 * copies those records, applies the edits and simulates. When the edits cannot be carried out on
 * the records, the sample is run instead from edited input text through run_in_memory. Both paths
 * hand a finished run to pick_rows, so the values have one layout whichever was taken. The base is
 * never changed, so it can serve one sample after another.
 */
#include "driver/sample_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <new>
#include <ostream>
#include <sstream>
#include <tuple>
#include <utility>

#include "driver/aggregate_tables.h"
#include "driver/batch.h"
#include "driver/raw_outputs.h"
#include "driver/run.h"
#include "driver/table_writer.h"
#include "simulation/run_simulation.h"
#include "simulation/text_line.h"

namespace depletion {

namespace {

constexpr int kParameterLines = 24;
constexpr std::size_t kLastRequiredCell = 16;
constexpr std::size_t kEndYearCell = 17;
constexpr std::size_t kCapacityCell = 18;
constexpr std::size_t kNewRateCell = 20;
// The cells a change triple without a rate of its own takes its new rate from, one per table;
// edit_row keeps that copy in step.
constexpr std::size_t kFieldRateCell = 7;  // wellsscale
constexpr std::size_t kMineRateCell = 13;  // discrate

// An optional cell that holds a number, as the readers of tables.cpp see it.
bool holds_number(const std::vector<std::string>& cells, std::size_t cell) {
    return cell < cells.size() && !absent_cell(cells[cell]);
}

// The change triple exists (tables.cpp) and takes its new rate from the row.
bool rate_follows(const std::vector<std::string>& cells) {
    // A size of at least 22 means that cells 19, 20 and 21, the whole triple, are there to be
    // indexed.
    return cells.size() >= 22 && !absent_cell(cells[19]) && absent_cell(cells[kNewRateCell]);
}

// Called for every table row, accepted or not, so both vectors are indexed by table row and not by
// position among the accepted records. Slot 0 of the pair is cell 17, slot 1 is cell 18.
void note_row(const std::vector<std::string>& cells, std::vector<std::array<bool, 2>>& optional,
              std::vector<bool>& follows) {
    optional.push_back({holds_number(cells, kEndYearCell), holds_number(cells, kCapacityCell)});
    follows.push_back(rate_follows(cells));
}

// The member a cell from 6 to 18 is read into.
double* field_cell(FieldRow& row, std::size_t cell) {
    switch (cell) {
        case 6:
            return &row.startyear;
        case 7:
            return &row.wellsscale;
        case 8:
            return &row.rampup;
        case 9:
            return &row.peakfraction;
        case 10:
            return &row.declinefraction;
        case 11:
            return &row.URRexponent;
        case 12:
            return &row.maxwellURR;
        case 13:
            return &row.totalwells;
        case 14:
            return &row.numberfields;
        case 15:
            return &row.sizeshape;
        case 16:
            return &row.resourceURR;
        case 17:
            return &row.endyear;
        default:
            // Cell 18: edit_parsed turns away cells outside 6 to 18 before calling, so no other
            // number arrives here.
            return &row.capacity;
    }
}

// Cells 6, 16, 17 and 18 mean the same as in a field row, but 7 to 15 do not: rampup is cell 8
// there and cell 14 here.
double* mine_cell(MineRow& row, std::size_t cell) {
    switch (cell) {
        case 6:
            return &row.startyear;
        case 7:
            return &row.earlypeak;
        case 8:
            return &row.latepeak;
        case 9:
            return &row.earlylife;
        case 10:
            return &row.latelife;
        case 11:
            return &row.peakmidyear;
        case 12:
            return &row.peaksteepness;
        case 13:
            return &row.discrate;
        case 14:
            return &row.rampup;
        case 15:
            return &row.upgradeyears;
        case 16:
            return &row.resourceURR;
        case 17:
            return &row.endyear;
        default:
            return &row.capacity;
    }
}

// What one sample has changed about which optional cells hold a number.
struct MadePresent {
    // Table file, table row and cell of each optional cell that was empty in the base and has
    // since been set. One list lives through all edits of a sample, because a later edit may build
    // on an earlier one.
    std::vector<std::tuple<TargetFile, std::size_t, std::size_t>> cells;
    bool has(TargetFile file, std::size_t row, std::size_t cell) const {
        for (const auto& [f, r, c] : cells)
            if (f == file && r == row && c == cell)
                return true;
        return false;
    }
};

// One table edit of one row on its record; false when only the text path
// gives the number the edited cell reads back as.
template <class Row>
bool edit_row(Row& row, double* (*member)(Row&, std::size_t), std::size_t rate_cell,
              bool base_holds_number, bool follows, TargetFile file, std::size_t table_row,
              const Edit& edit, MadePresent& present) {
    const std::size_t cell = edit.target.cell;
    double* slot = member(row, cell);
    const bool optional = cell > kLastRequiredCell;
    if (optional && edit.how != EditHow::set && !base_holds_number &&
        !present.has(file, table_row, cell))
        return true;  // "none" stays "none"
    const double value = edited_number(*slot, edit.how, edit.number);
    // A number that is not finite is written as text that reads back
    // otherwise ("NA" is none, NaN loses its sign and payload).
    if (!std::isfinite(value))
        return false;
    *slot = value;
    // From here on the cell counts as holding a number: after a set to 2050 on an empty end year,
    // a following edit of another kind starts from 2050 instead of being skipped.
    if (optional && !base_holds_number)
        present.cells.emplace_back(file, table_row, cell);
    // The reader copied the row's rate into the change when cell 20 was empty. Without this line
    // the change would still switch to the base's rate after the edit.
    if (cell == rate_cell && follows)
        row.changes.front().new_value = value;
    return true;
}

}  // namespace

// Returns with parsed still false when the inputs would make run_inputs refuse them. The inputs
// are stored first because the text path needs them in either case, and it is that path which then
// produces the fatal message.
ParsedBase parse_base(const RunInputs& inputs) {
    ParsedBase base;
    base.inputs = inputs;
    if (!inputs.parameters.readable || !inputs.refused.empty())
        return base;
    std::istringstream text(inputs.parameters.text);
    std::ostringstream echo;
    base.parameters = read_parameters(text, echo);
    if (base.parameters.lines < kParameterLines)
        return base;
    // The numbers are kept beside the parameters because set_parameter truncates timedelay. With
    // 2.6 in the file the parameters hold 2; an edit that doubles it must give 5.2, stored as 5,
    // and not 4.
    for (std::size_t k = 0; k < base.parameter_numbers.size(); ++k) {
        bool present = false;
        base.parameter_numbers[k] = parameter_value(inputs.parameters.text, k, present);
    }
    for (const std::vector<std::string>& cells : inputs.mines.rows) {
        MineRow row;
        const bool accepted = mine_row(cells, row);
        // Taken before the record is appended, so the size is the index it will get. Rows
        // accepted, refused, accepted give 0, kNotAccepted, 1.
        base.mine_place.push_back(accepted ? base.mines.size() : kNotAccepted);
        note_row(cells, base.mine_optional, base.mine_rate_follows);
        if (accepted)
            base.mines.push_back(std::move(row));
    }
    // Collects what field_row prints and is dropped; the base is only being read here, not run.
    std::ostringstream rows_echo;
    for (const std::vector<std::string>& cells : inputs.fields.rows) {
        FieldRow row;
        const bool accepted = field_row(cells, rows_echo, row);
        base.field_place.push_back(accepted ? base.fields.size() : kNotAccepted);
        note_row(cells, base.field_optional, base.field_rate_follows);
        if (accepted)
            base.fields.push_back(std::move(row));
    }
    base.parsed = !base.mines.empty() || !base.fields.empty();
    return base;
}

// Applies the edits in order, each on the result of those before it. On false, out may be partly
// edited and must be thrown away; the caller then starts again from the base.
bool edit_parsed(const ParsedBase& base, const std::vector<Edit>& edits, ParsedSample& out) {
    if (!base.parsed)
        return false;
    out.params = base.parameters.params;
    out.fields = base.fields;
    out.mines = base.mines;
    std::array<double, 24> numbers = base.parameter_numbers;
    MadePresent present;
    for (const Edit& edit : edits) {
        const Target& target = edit.target;
        if (target.file == TargetFile::parameters) {
            // A line past the 24 parameters has no slot in numbers, so the text path deals with
            // it.
            if (target.line >= numbers.size())
                return false;
            const double value = edited_number(numbers[target.line], edit.how, edit.number);
            if (!std::isfinite(value))
                return false;
            numbers[target.line] = value;
            set_parameter(out.params, target.line, value);
            continue;
        }
        // The change triple and the disruptions are read from several cells
        // at once: the text path reads them.
        if (target.cell < 6 || target.cell > kCapacityCell)
            return false;
        const bool fields = target.file == TargetFile::fields;
        for (std::size_t r : target.rows) {
            // Target rows count table rows, refused ones included; place turns that number into
            // the index among the accepted records.
            const std::size_t place = fields ? base.field_place[r] : base.mine_place[r];
            if (place == kNotAccepted)
                return false;  // an edit may make the reader take the row
            // The test on the cell comes first because the pair has entries for cells 17 and 18
            // only; cell 7 minus 17 would wrap around to a huge index.
            const bool holds = target.cell > kLastRequiredCell &&
                               (fields ? base.field_optional[r]
                                       : base.mine_optional[r])[target.cell - kEndYearCell];
            const bool done =
                fields
                    ? edit_row<FieldRow>(out.fields[place], field_cell, kFieldRateCell, holds,
                                         base.field_rate_follows[r], target.file, r, edit, present)
                    : edit_row<MineRow>(out.mines[place], mine_cell, kMineRateCell, holds,
                                        base.mine_rate_follows[r], target.file, r, edit, present);
            if (!done)
                return false;
        }
    }
    return true;
}

// Fills out.values with one block of years floats per pick, in the order of picks.
void pick_rows(const std::vector<Series>& series, const std::vector<SeriesPick>& picks,
               SampleSeries& out) {
    const OutputBasis basis = output_basis(series);
    const SeriesStatistics& stats = basis.stats;
    const std::size_t years =
        static_cast<std::size_t>(year_count(stats.minfirstyear, stats.maxlastyear));
    out.first_year = static_cast<int>(stats.minfirstyear);
    out.years = years;
    // NaN marks what no table row supplies: a pick whose name is not found, or years beyond the
    // end of a shorter row. Without any years the vector is empty.
    out.values.assign(picks.size() * years, std::numeric_limits<float>::quiet_NaN());
    if (years == 0)
        return;
    for (const PickTable table : {PickTable::minerals, PickTable::continents}) {
        bool wanted = false;
        for (const SeriesPick& pick : picks)
            wanted = wanted || pick.table == table;
        if (!wanted)
            continue;
        // A family is built only if some pick asks for its table. Continent picks are matched
        // against the group totals of the countries family. The rows below point into family, so
        // they are valid only within this pass of the loop.
        const AggregateFamily family = aggregate_family(
            table == PickTable::minerals ? FamilyKind::minerals : FamilyKind::countries, series,
            basis);
        // The rows of the table in its order: the groups with ordinary
        // names, then Production, and Recycle and Demand when labelled.
        static const std::string production = "Production";
        static const std::string recycle = "Recycle";
        static const std::string demand = "Demand";
        std::vector<std::pair<const std::string*, const std::vector<float>*>> rows;
        for (const AggregateGroup& group : family.groups)
            if (classify_name(group.total.name) == NameKind::ordinary)
                rows.emplace_back(&group.total.name, &group.total.years);
        rows.emplace_back(&production, &family.world.worldsums);
        if (!family.world.recycle.label.empty())
            rows.emplace_back(&recycle, &family.world.recycle.values);
        if (!family.world.demand.label.empty())
            rows.emplace_back(&demand, &family.world.demand.values);
        for (std::size_t p = 0; p < picks.size(); ++p) {
            if (picks[p].table != table)
                continue;
            const std::vector<float>* found = nullptr;
            // The search does not stop at the first match, so the last row of that name wins: a
            // group called Production gives way to the world row.
            for (const auto& [name, values] : rows)
                if (*name == picks[p].row)
                    found = values;
            if (found == nullptr)
                continue;
            const std::size_t n = std::min(found->size(), years);
            // Pick p starts at p * years: with 150 years, the third pick fills 300 to 449.
            std::copy(found->begin(), found->begin() + static_cast<std::ptrdiff_t>(n),
                      out.values.begin() + static_cast<std::ptrdiff_t>(p * years));
        }
    }
}

namespace {

// The CPU time of the calling thread (for benchmarks: a simulation's own
// cost, whatever else the machine runs).
double thread_cpu_seconds() {
    // The clock's starting point has no meaning here; callers use the difference between two
    // readings on the same thread.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

SampleSeries run_parsed(const ParsedSample& sample, const std::vector<SeriesPick>& picks) {
    SampleSeries out;
    out.parsed = true;
    // The console text is not kept: a stream without a buffer formats nothing.
    std::ostream discard(nullptr);
    std::ostringstream err;
    const double cpu_start = thread_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    const SimulationOutcome outcome =
        run_simulation(sample.fields, sample.mines, sample.params, Console{discard, err});
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    out.simulation_seconds = took.count();
    out.simulation_cpu_seconds = thread_cpu_seconds() - cpu_start;
    out.err = err.str();
    // A stopped run returns no rows even if it simulated some years; run_text does the same
    // through its status test.
    if (!outcome.stop_notice.empty()) {
        out.status = kStatusStopped;
        return out;
    }
    pick_rows(outcome.series, picks, out);
    return out;
}

SampleSeries run_text(const ParsedBase& base, const std::vector<Edit>& edits,
                      const std::vector<SeriesPick>& picks) {
    // This span also covers editing and reading the text, while simulation_seconds is the wall
    // time of the simulation alone.
    const double cpu_start = thread_cpu_seconds();
    MemoryRun run = run_in_memory(sample_inputs(base.inputs, edits));
    SampleSeries out;
    out.simulation_cpu_seconds = thread_cpu_seconds() - cpu_start;
    out.status = run.result.status;
    out.err = std::move(run.err);
    out.simulation_seconds = run.result.simulation_seconds;
    if (out.status == kStatusDone && run.result.has_outputs)
        pick_rows(run.result.series, picks, out);
    return out;
}

}  // namespace

// Tries the records first and falls back to the text, which starts from the untouched base.
SampleSeries run_sample_series(const ParsedBase& base, const std::vector<Edit>& edits,
                               const std::vector<SeriesPick>& picks) {
    try {
        ParsedSample sample;
        if (edit_parsed(base, edits, sample))
            return run_parsed(sample, picks);
        return run_text(base, edits, picks);
    } catch (const std::bad_alloc&) {
        // run_in_memory reports its own lack of memory; this covers the rest, such as copying the
        // records, the run from them and picking the rows. The sample fails with status 2 and the
        // caller sees no exception.
        SampleSeries failed;
        failed.status = kStatusStopped;
        failed.err = out_of_memory_message();
        return failed;
    }
}

}  // namespace depletion
