#pragma once
// The supply-demand simulation: one call runs every resource year by year
// against the demand curve with the field and mine models, and returns one
// series per resource plus the demand and recycling series.

#include <vector>

#include "common/console.h"
#include "simulation/model_parameters.h"
#include "simulation/series.h"
#include "simulation/tables.h"

namespace depletion {

// The whole simulation; its console text goes to console (see console.h).
// A run that had to be stopped (a bound was reached, see year_loop.h)
// returns the series of the years simulated so far, and in stop_notice the
// lines it wrote to console.err.
SimulationOutcome run_simulation(const std::vector<FieldRow>& fields,
                                 const std::vector<MineRow>& mines, const ModelParameters& params,
                                 const Console& console);

}  // namespace depletion
