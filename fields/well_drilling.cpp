// Drilling, the third phase of a field's year: the wells still missing to
// reach the target are drilled. The new wells share the step of the field's
// cumulative size law, fieldURR x (m / maxwells)^URRexponent for m wells,
// each at most maxwellURR. With a capacity each new well must pass the
// capacity test (tested against the resource's and the field's projection);
// one turned down counts as drilled and waits shut in.

#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "fields/capacity.h"
#include "fields/field_projection.h"
#include "fields/field_year.h"

namespace depletion {

bool drill_new_wells(const FieldYear& year, Field& field, std::vector<double>& resource_projection,
                     double target, double counted, FieldScratch& scratch, int& turned_down,
                     std::string& stop_reason) {
    const double drilled_after = std::trunc(field.wells_drilled + target - counted);
    if (year.in.wells_drilled_elsewhere + drilled_after > kMaxWells) {
        stop_reason = kTooManyWells;
        return false;
    }
    const int drilled = static_cast<int>(drilled_after);
    const int new_wells = drilled - field.wells_drilled;
    double size = (std::pow(drilled / field.maxwells, year.in.URRexponent) -
                   field.drilled_URR / field.fieldURR) *
                  field.fieldURR / new_wells;
    if (!(size < year.in.maxwellURR))
        size = year.in.maxwellURR;
    WellRun drilled_run;
    const WellCurve curve = year.well_curve(size, year.start_time);
    year.made_curve(drilled_run, curve);
    const double life_end = curve_life(curve);
    if (!fits_the_bounds(year, field, resource_projection, life_end, stop_reason))
        return false;

    field.wells_drilled = drilled;
    field.drilled_URR += new_wells * size;
    extend_field_projection(field, life_end);
    drilled_run.well = {year.start_time, life_end, size - curve_rate(curve, year.start_time), size};
    const long long last = last_year_within(year.calendar_year, life_end);
    if (year.in.capacity != -1.0) {
        // one well after the other, numbered trunc(counted + 1) .. trunc(target)
        const double first_well = std::trunc(counted + 1.0);
        const double last_well = std::trunc(target);
        const std::size_t wells =
            last_well >= first_well ? static_cast<std::size_t>(last_well - first_well + 1.0) : 0;
        // Stays although whole-number targets always leave a well to test:
        // it keeps a fractional target from booking a well nobody drills.
        if (wells == 0)
            return true;
        extend_resource_projection(resource_projection, life_end, year.in.base_year);
        // the well's yearly production goes where its run keeps it
        const std::size_t years = year_count(year.calendar_year, last);
        const RatesPlace place = start_well_rates(field.well_rates, years, scratch);
        yearly_production(curve, year.calendar_year, years, place.out);
        const std::span<const double> production(place.out, years);
        const Well waiting{year.start_time, life_end, size, size};
        test_identical_wells(
            year, field, resource_projection, production, true, wells,
            [&](std::size_t n) {
                keep_well_rates(drilled_run, place, year.calendar_year, years);
                field.wells_online.push_run(drilled_run, n);
            },
            [&](std::size_t n) {
                field.wells_shut_in.push_back(waiting, n);
                turned_down += static_cast<int>(n);
            });
        if (drilled_run.rates_count == 0)
            give_back_well_rates(field.well_rates, place);  // none taken, nothing kept
    } else {
        // all new wells at once: their production is booked as one
        // (target - counted) x the production of one well
        extend_resource_projection(resource_projection, life_end, year.in.base_year);
        const std::size_t years = year_count(year.calendar_year, last);
        const RatesPlace place = start_well_rates(field.well_rates, years, scratch);
        yearly_production(curve, year.calendar_year, years, place.out);
        const double wells = target - counted;
        std::vector<double>& production = scratch.well_production;
        production.resize(years);
        for (std::size_t k = 0; k < years; ++k)
            production[k] = wells * place.out[k];
        book_repeated<false>(resource_projection, year.resource_index(year.calendar_year),
                             production, 1);
        book_repeated<false>(field.projection, year.field_index(year.calendar_year), production, 1);
        const double count = std::trunc(target - counted);
        if (count > 0.0) {
            keep_well_rates(drilled_run, place, year.calendar_year, years);
            field.wells_online.push_run(drilled_run, static_cast<std::size_t>(count));
        }
        if (drilled_run.rates_count == 0)
            give_back_well_rates(field.well_rates, place);
    }
    return true;
}

}  // namespace depletion
