#pragma once
// Booking the reserves of a mine resource at the end of its yearly step:
// the reserves move towards a target (the growth curve, or a straight line
// during a disruption), the number of mines wanted follows them (closing
// mines or planning new ones, see new_mine_size.h), the rest of the resource
// is planned once nothing more is projected, and the end year stops it.

#include <ostream>
#include <vector>

#include "common/disruption.h"
#include "mines/mine_resource.h"
#include "mines/mine_step.h"

namespace depletion {

// The last phase of the yearly step, after the production is booked:
// added_production is the production the step added.
void update_reserves(MineResource& m, const MineStepInputs& in,
                     const std::vector<Disruption>& disruptions, double added_production,
                     std::ostream& messages);

}  // namespace depletion
