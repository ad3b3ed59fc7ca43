#pragma once
// Shut-in, the fourth phase of a field's year: when the wells target is below
// the wells counted, the wells with the smallest remaining share
// (remaining / size) stop and their future production leaves the
// projections. The choice of wells is here; the phase itself is
// shut_in_surplus_wells (field_year.h).

#include <ostream>

#include "fields/well_runs.h"

namespace depletion {

struct ShutInPlan {
    WellRuns shut;            // chosen wells, lowest remaining share first
    WellRuns kept;            // wells staying online, ascending remaining share
    double not_placed = 0.0;  // requested minus placed in shut
};

ShutInPlan choose_wells_to_shut(const WellRuns& wells, double requested, std::ostream& messages);

}  // namespace depletion
