#pragma once
// Reserve bookkeeping of a mine resource at the end of its yearly step: the
// reserves move towards a target (growth curve, or a straight line during a
// disruption), the number of mines wanted follows them, new mines are sized,
// and the end of the resource is detected.

#include <cmath>
#include <ostream>
#include <vector>

#include "common/disr.h"
#include "mines/minestep.h"

namespace depletion {

// The disruption in force, by its 1-based position; nullptr when the
// position does not name an element of the list.
inline const Disruption* disruption_in_force(const std::vector<Disruption>& disruptions,
                                             double disrindex) {
    const double pos = std::trunc(disrindex - 1);
    if (!(pos >= 0) || !(pos < static_cast<double>(disruptions.size())))
        return nullptr;
    return &disruptions[static_cast<std::size_t>(pos)];
}

// The first whole n >= 1 for which minesize * n + minesURR > resourceURR,
// counting no further than bound (then bound is returned). minesize must be
// positive. The test is monotone in n, so the count is found by search
// instead of one step at a time.
double first_overshoot(double minesize, double minesURR, double resourceURR, double bound);

// The last part of the yearly step, after the production is booked: g is
// the production added in this step.
void update_reserves(MineResource& m, const MineStepInputs& in,
                     const std::vector<Disruption>& disruptions, double g, std::ostream& messages);

}  // namespace depletion
