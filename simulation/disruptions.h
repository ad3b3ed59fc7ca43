#pragma once
// Checks of a resource's disruption list, made once when a run is set up.

#include <vector>

#include "common/disr.h"

namespace depletion {

// Prints "your disruptions make no sense" for each start not before its end,
// then "the disruptions overlap incorrectly " for each overlapping neighbour
// pair. number is the resource's position in its own table, from 1.
void checkdisruptions(int number, const std::vector<disr>& disruptions);

// Level in force in year Y: disrlevel at disrstart, disrfactor at disrend.
double disruptionlevel(const disr& d, double Y);

}  // namespace depletion
