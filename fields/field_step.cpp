// One field's year, phase by phase (the phases are declared in field_year.h,
// each defined in the file named after it): the wells online age; below the
// target, shut-in wells reopen and new wells are drilled; above it, wells are
// shut in; then the year is booked and the target of the next year is set.

#include <cstring>
#include <string>

#include "common/projection.h"
#include "fields/field.h"
#include "fields/field_projection.h"
#include "fields/field_year.h"

namespace depletion {

bool step_field(Field& field, std::vector<double>& resource_projection, int field_year,
                const FieldStepInputs& in, const std::vector<Disruption>& disruptions,
                FieldScratch& scratch, std::string& stop_reason, std::ostream& messages) {
    const long long calendar_year =
        static_cast<long long>(in.timedelay) + field.discovery_year + field_year - 1;
    const double shape[4] = {in.declinefraction, in.peakfraction, in.shutoffpercent, in.rampup};
    if (field.shape_number == 0 || std::memcmp(shape, field.shape, sizeof shape) != 0) {
        std::memcpy(field.shape, shape, sizeof shape);
        ++field.shape_number;
    }
    const FieldYear year{in,
                         messages,
                         field.discovery_year,
                         calendar_year,
                         static_cast<double>(calendar_year),
                         field.shape_number};
    // The year the disruption schedule is compared with: counted from the
    // discovery year without the timedelay (the calendar year when it is 0).
    const double disruption_year = static_cast<double>(field_year) + field.discovery_year - 1;
    int turned_down = 0;  // wells the capacity test turned down this year

    drop_past_well_rates(field, calendar_year, scratch);
    age_wells_online(year, field, field_year);

    if (field.wells_counted < field.wells_target) {
        const double target = field.wells_target;
        double counted = field.wells_counted;
        if (!field.wells_shut_in.empty() &&
            !reopen_shut_in_wells(year, field, resource_projection, target, counted, scratch,
                                  turned_down, stop_reason))
            return false;
        if (target > counted && !drill_new_wells(year, field, resource_projection, target, counted,
                                                 scratch, turned_down, stop_reason))
            return false;
    }

    if (field.wells_target < field.wells_counted)
        shut_in_surplus_wells(year, field, resource_projection, scratch);

    if (!add_year_entry(field, field_year, stop_reason))
        return false;
    count_wells(field, disruptions, disruption_year, turned_down);
    const double depletion = book_cumulative_production(field, field_year, in.wellsscale_changed);

    set_wells_target(field, disruptions, disruption_year, depletion, in.well_growth, field_year);
    field.production_this_year = projection_at(field.projection, field_year - 1);
    if (!field.active)
        release_well_rates(field, scratch);  // it takes no further step
    return true;
}

}  // namespace depletion
