// Ageing, the first phase of a field's year: every well online produces this
// year, what it produces is taken from what remains in it, and a well whose
// life is over leaves the list. Wells are held in runs (well_runs.h): a run
// is aged once. Neighbours that come to hold the same well stay two runs
// here: it almost never happens (runs differ in their start or size), and
// every operation on the list treats a run as its wells one by one.
// A run's rates were worked out when its curve was made, for the
// projections; the ageing reads them back (Field::well_rates).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fields/field_projection.h"
#include "fields/field_year.h"

namespace depletion {

void age_wells_online(const FieldYear& year, Field& field, int field_year) {
    WellRuns& online = field.wells_online;
    if (online.empty())
        return;
    // The test compares the field year with the calendar end year, so a well
    // leaves only once nothing remains in it; finished wells stay online at 0.
    WellRun* const runs = online.runs.data();
    const std::size_t run_count = online.runs.size();
    // rate_this_year, with what it reads of the year and the book read once
    const RateBlock* const blocks = field.well_rates.blocks.data();
    const std::uint32_t first_block = field.well_rates.first_block;
    const long long calendar_year = year.calendar_year;
    const unsigned shape = year.shape;
    std::size_t kept_runs = 0;
    std::size_t wells = 0;
    for (std::size_t i = 0; i < run_count; ++i) {
        WellRun& run = runs[i];
        if (!(field_year < run.well.end_time + 1.0 && run.well.remaining > 0.0))
            continue;
        const auto k = static_cast<std::uint64_t>(calendar_year - run.rates_year);
        double rate;
        if (k < run.rates_count && run.curve_shape == shape)
            rate = blocks[run.rates_block - first_block].data()[run.rates_at + k];
        else if (run.curve_shape == shape && year.start_time - 0.5 > run.curve_done_after)
            // a life that is over: curve_rate's value, URR - URR
            rate = run.well.size - run.well.size;
        else
            rate = curve_rate(year.curve_of(run), year.start_time);
        run.well.remaining = run.well.remaining - rate;
        wells += run.count;
        if (kept_runs != i)
            runs[kept_runs] = run;
        ++kept_runs;
    }
    online.runs.resize(kept_runs);
    online.well_count = wells;
}

}  // namespace depletion
