#include "fields/well_shut_in.h"

#include <cmath>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "common/ordering.h"
#include "fields/field_projection.h"
#include "fields/field_year.h"

namespace depletion {

ShutInPlan choose_wells_to_shut(const WellRuns& wells, double requested, std::ostream& messages) {
    ShutInPlan plan;
    const std::size_t n = wells.size();
    if (requested <= static_cast<double>(n)) {
        // Sort by remaining share, not-a-number shares (wells with nothing
        // left) first; equal shares keep their order in the list. The wells
        // of a run are contiguous and equal, so sorting the runs stably
        // gives the order of sorting the wells stably.
        WellRuns sorted = wells;
        stable_sort_by(sorted.runs,
                       [](const WellRun& r) { return r.well.remaining / r.well.size; });
        // shut: the positions below requested; kept: from trunc(requested) on
        // (the two meet exactly for a whole number)
        const double up = std::ceil(requested);
        const std::size_t shut_count = requested > 0.0 ? static_cast<std::size_t>(up) : 0;
        const double from = std::trunc(requested);
        const std::size_t kept_from = from > 0.0 ? static_cast<std::size_t>(from) : 0;
        plan.shut.append(sorted, 0, shut_count);
        plan.kept.append(sorted, kept_from, n);
        plan.not_placed = requested - static_cast<double>(plan.shut.size());
    } else {
        messages << "you want to shut too many wells " << static_cast<unsigned>(n) << " "
                 << requested << std::endl;
        plan.shut = wells;
        plan.not_placed = requested - static_cast<double>(n);
    }
    return plan;
}

void shut_in_surplus_wells(const FieldYear& year, Field& field,
                           std::vector<double>& resource_projection, FieldScratch& scratch) {
    const double shut_in_before = field.shut_in_total;
    field.shut_in_total += field.wells_counted - field.wells_target;
    ShutInPlan plan = choose_wells_to_shut(field.wells_online,
                                           field.wells_counted - field.wells_target, year.messages);
    field.wells_target += plan.not_placed;
    field.shut_in_total -= plan.not_placed;
    field.wells_online = std::move(plan.kept);
    // give back the production booked for this year in the ageing
    for (WellRun& run : plan.shut.runs)
        run.well.remaining += rate_this_year(year, field, run);
    // Stays although whole-number targets keep the two equal: it is the
    // model's check of its shut-in count, and its line is part of the output.
    if (static_cast<double>(plan.shut.size()) != field.shut_in_total - shut_in_before)
        year.messages << "number disagreement" << std::endl;
    for (const WellRun& run : plan.shut.runs)
        field.wells_shut_in.push_run(run, run.count);
    for (WellRun& run : plan.shut.runs) {
        // the rest of the well's life: the rates kept with its curve, or worked out anew
        const long long first = year.calendar_year;
        const long long last = last_year_within(first, std::trunc(run.well.end_time));
        std::span<const double> production;
        if (last < first)
            production = {};
        else if (const double* kept = kept_rates(year, field, run, first, last))
            production = {kept, static_cast<std::size_t>(last - first + 1)};
        else {
            scratch.well_production.resize(year_count(first, last));
            yearly_production(year.curve_of(run), first, scratch.well_production.size(),
                              scratch.well_production.data());
            production = scratch.well_production;
        }
        book_repeated<true>(field.projection, year.field_index(first), production, run.count);
        book_repeated<true>(resource_projection, year.resource_index(first), production, run.count);
    }
}

}  // namespace depletion
