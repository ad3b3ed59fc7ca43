#pragma once
// Choosing the wells to shut in: the wells with the smallest remaining share
// (remaining / wellURR) go first.

#include <ostream>

#include "fields/wellruns.h"

namespace depletion {

struct ShutInPlan {
    WellRuns shut;        // chosen wells, lowest remaining share first
    WellRuns kept;        // wells staying online, ascending remaining share
    double unshut = 0.0;  // requested minus placed in shut
};

bool less_remaining_share(const Well& a, const Well& b);
ShutInPlan choose_wells_to_shut(const WellRuns& wells, double howmany, std::ostream& messages);

}  // namespace depletion
