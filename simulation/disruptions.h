#pragma once
// Checks of a resource's disruption list, made once when a run is set up.

#include <ostream>
#include <vector>

#include "common/disruption.h"

namespace depletion {

// Prints "your disruptions make no sense" for each start not before its end,
// then "the disruptions overlap incorrectly " for each overlapping neighbour
// pair. number is the resource's position in its own table, from 1.
void check_disruptions(int number, const std::vector<Disruption>& disruptions,
                       std::ostream& messages);

}  // namespace depletion
