/*
 * Binds the general simulation loop to the field and mine step functions, handing them over as
 * arguments while tables, parameters, console and stopped pass through unchanged.
 */
#include "simulation/completemodel.h"

#include "fields/field_resource.h"
#include "mines/minestep.h"
#include "simulation/simulate.h"

namespace depletion {

std::vector<Series> run_simulation(const std::vector<FieldRow>& fields,
                                   const std::vector<MineRow>& mines, const ModelParameters& params,
                                   const Console& console, std::string* stopped) {
    return simulate(fields, mines, params, step_field_resource, step_mine_resource, console,
                    stopped);
}

}  // namespace depletion
