// Reopening, the second phase of a field's year: when the wells target is
// above the wells counted, wells shut in earlier come back first, the last
// shut first, each restarting its profile now with what it still holds. With
// a capacity each reopened well must pass the capacity test (tested against
// the resource's projection only); one turned down stays shut in.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "fields/capacity.h"
#include "fields/field_projection.h"
#include "fields/field_year.h"

namespace depletion {

bool reopen_shut_in_wells(const FieldYear& year, Field& field,
                          std::vector<double>& resource_projection, double target, double& counted,
                          FieldScratch& scratch, int& turned_down, std::string& stop_reason) {
    WellRuns& shut = field.wells_shut_in;
    const std::size_t shut_count = shut.size();
    const double shut_wells = static_cast<double>(shut_count);
    const double wanted = target - counted < shut_wells ? target - counted : shut_wells;
    const bool capped = year.in.capacity != -1.0;

    // positions shut_count - 1, shut_count - 2, ... are reopened, trunc(wanted)
    // of them; positions 0 .. shut_count - wanted - 1 stay
    const double reopen = std::trunc(wanted);
    const std::size_t take =
        reopen >= 1.0 ? std::min(shut_count, static_cast<std::size_t>(reopen)) : 0;
    const double last_staying = shut_wells - wanted - 1.0;
    const std::size_t staying =
        last_staying >= 0.0 ? std::min(shut_count, static_cast<std::size_t>(last_staying) + 1) : 0;

    // Wells turned down wait on behind those that stay, in their former
    // order; they are found from the back, so they are kept in reverse.
    std::vector<WellRun>& rejected = scratch.turned_down;
    rejected.clear();
    std::size_t done = 0;
    for (std::size_t i = shut.runs.size(); i-- > 0 && done < take;) {
        const WellRun& from = shut.runs[i];
        const std::size_t copies = std::min<std::size_t>(from.count, take - done);
        done += copies;
        const Well waiting = from.well;  // copies of it are reopened in turn
        double remaining = waiting.remaining;
        if (remaining < 0.0) {
            // once per well, as each is reopened; the line is formed once
            std::ostringstream line;
            line << "warning remaining reserves are negative, panic if the following is smaller "
                    "than -1"
                 << remaining << '\n';
            const std::string text = line.str();
            for (std::size_t j = 0; j < copies; ++j)
                year.messages << text;
            remaining = 0.0;
        }
        WellRun reopened;
        const WellCurve curve = year.well_curve(remaining, year.start_time);
        year.made_curve(reopened, curve);
        const double life_end = curve_life(curve);
        if (!fits_the_bounds(year, field, resource_projection, life_end, stop_reason))
            return false;
        extend_field_projection(field, life_end);
        extend_resource_projection(resource_projection, life_end, year.in.base_year);
        // the well's yearly production goes where its run keeps it
        const std::size_t years =
            year_count(year.calendar_year, last_year_within(year.calendar_year, life_end));
        const RatesPlace place = start_well_rates(field.well_rates, years, scratch);
        yearly_production(curve, year.calendar_year, years, place.out);
        const std::span<const double> production(place.out, years);
        reopened.well = {year.start_time, life_end, remaining - curve_rate(curve, year.start_time),
                         remaining};
        if (capped) {
            test_identical_wells(
                year, field, resource_projection, production, false, copies,
                [&](std::size_t k) {
                    keep_well_rates(reopened, place, year.calendar_year, years);
                    field.wells_online.push_run(reopened, k);
                },
                [&](std::size_t k) {
                    turned_down += static_cast<int>(k);
                    if (!rejected.empty() && same_well(rejected.back().well, waiting))
                        rejected.back().count += static_cast<std::uint32_t>(k);
                    else {
                        WellRun& run = rejected.emplace_back();
                        run.well = waiting;
                        run.count = static_cast<std::uint32_t>(k);
                    }
                });
        } else {
            book_repeated<false>(resource_projection, year.resource_index(year.calendar_year),
                                 production, copies);
            book_repeated<false>(field.projection, year.field_index(year.calendar_year), production,
                                 copies);
            keep_well_rates(reopened, place, year.calendar_year, years);
            field.wells_online.push_run(reopened, copies);
        }
        if (reopened.rates_count == 0)
            give_back_well_rates(field.well_rates, place);  // none taken, nothing kept
    }

    // The wells staying shut: positions 0 .. shut_count - wanted - 1, then
    // the ones turned down.
    shut.truncate(staying);
    for (std::size_t i = rejected.size(); i-- > 0;)
        shut.push_back(rejected[i].well, rejected[i].count);

    if (shut_wells + counted > target)
        counted = target;
    else
        counted = counted + shut_wells;
    return true;
}

}  // namespace depletion
