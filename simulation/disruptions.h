#pragma once
// Checks of a resource's disruption list, made once when a run is set up.

#include <ostream>
#include <vector>

#include "common/disr.h"

namespace depletion {

// Prints "your disruptions make no sense" for each start not before its end,
// then "the disruptions overlap incorrectly " for each overlapping neighbour
// pair. number is the resource's position in its own table, from 1.
void check_disruptions(int number, const std::vector<Disruption>& disruptions,
                       std::ostream& messages);

// Level in force in year Y: disrlevel at disrstart, disrfactor at disrend.
double disruption_level(const Disruption& d, double Y);

}  // namespace depletion
