/*
 * Binds the year loop to the field and mine models by passing their step functions as arguments,
 * and returns the loop's outcome unchanged.
 */
#include "simulation/run_simulation.h"

#include "fields/field_resource.h"
#include "mines/mine_step.h"
#include "simulation/year_loop.h"

namespace depletion {

SimulationOutcome run_simulation(const std::vector<FieldRow>& fields,
                                 const std::vector<MineRow>& mines, const ModelParameters& params,
                                 const Console& console) {
    return run_year_loop(fields, mines, params, step_field_resource, step_mine_resource, console);
}

}  // namespace depletion
