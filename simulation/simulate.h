#pragma once
// The year loop of a run, with the two resource models passed in: the run
// itself plugs in the field and mine models; tests plug in scripted ones.

#include <functional>
#include <vector>

#include "common/disr.h"
#include "fields/fieldsmodel.h"
#include "mines/minestep.h"
#include "simulation/completemodel.h"
#include "simulation/tables.h"

namespace depletion {

// fieldsmodel(res, step, timedelay, shutoffpercent, disruptions, wellgrowth, discgrowth)
using fieldstepper = std::function<void(wellpainfulfields&, int, int, double,
                                        const std::vector<disr>&, double, double)>;
// painfulmodelproc(state, inputs, disruptions)
using minestepper = std::function<void(painful&, const mineinputs&, const std::vector<disr>&)>;

// Sets up every resource, steps the years until no resource is waiting to
// start or still active, and returns the resource series followed by the
// demand and recycling series. With no resource at all there is no first
// year to start from: nothing is simulated and the list is empty.
std::vector<returningdata> simulate(const std::vector<reservwelldata>& fields,
                                    const std::vector<reservdata>& mines, const modelparams& p,
                                    const fieldstepper& fieldstep, const minestepper& minestep);

}  // namespace depletion
