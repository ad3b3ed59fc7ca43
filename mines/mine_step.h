#pragma once
// A mine-type resource, stepped one simulated year at a time.

#include <ostream>
#include <vector>

#include "common/disr.h"
#include "mines/mine_resource.h"

namespace depletion {

// What one step reads of the run and of the simulation's signals.
struct MineStepInputs {
    int timedelay = 0;
    int base_year = 0;  // decision year of step 1
    double step = 1.0;  // step number of the resource, 1 in its first step
    double upgrade_rate = 0.0;
    double upgrade_signal = 0.0;
    double reserve_growth = 0.0;
};

void step_mine_resource(MineResource& m, const MineStepInputs& in,
                        const std::vector<Disruption>& disruptions, std::ostream& messages);

}  // namespace depletion
