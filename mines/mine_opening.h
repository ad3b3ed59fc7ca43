#pragma once
// Opening mines when the reserves call for more than are counted open: idle
// mines are reopened first, from the back of the idle list, then new mines
// of the current size are opened. Every opening is tried against the
// capacity; a refused one waits in the idle list.

#include <ostream>

#include "mines/mine_resource.h"
#include "mines/mine_step.h"

namespace depletion {

// The openings the capacity refused in this step: how many, and their sizes
// in all. The end of the step takes them back out of the mines wanted and
// the reserves.
struct DeferredOpenings {
    double count = 0.0;
    double size = 0.0;
};

// Opens the mines wanted beyond those counted. False when a mine's life
// would run beyond what a run can hold: the resource then holds its
// stop_reason, and the step ends at once.
bool open_mines(MineResource& m, const StepYears& years, DeferredOpenings& deferred,
                std::ostream& messages);

}  // namespace depletion
