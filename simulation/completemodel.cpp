#include "simulation/completemodel.h"

#include "fields/fieldsmodel.h"
#include "mines/minestep.h"
#include "simulation/simulate.h"

namespace depletion {

std::vector<returningdata> completemodel(const std::vector<reservwelldata>& fields,
                                         const std::vector<reservdata>& mines,
                                         const modelparams& params, std::string* stopped) {
    return simulate(fields, mines, params, fieldsmodel, painfulmodelproc, stopped);
}

}  // namespace depletion
