#pragma once
// A mine-type resource, stepped one simulated year at a time. The phases
// of a step, in their order: upgrade (mine_upgrade.h), age the mines by
// booking the step's production, open (mine_opening.h) or close
// (mine_closure.h) mines, turn the disruptions and take back the openings
// the capacity deferred, then book the reserves (reserve_update.h), which
// sizes new mines (new_mine_size.h).

#include <ostream>
#include <vector>

#include "common/disruption.h"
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

// The years and projection indices a step works with.
struct StepYears {
    double step = 1.0;  // MineStepInputs::step
    int timedelay = 0;
    int base_year = 0;
    double decision_year = 0.0;          // base_year + step - 1
    double first_production_year = 0.0;  // of a mine opened in this step
    long long whole_step = 1;  // step cut to a whole number: this step's index is one less
    long long first_production_index = 0;  // the projection index of first_production_year
};
StepYears step_years(const MineStepInputs& in);

}  // namespace depletion
