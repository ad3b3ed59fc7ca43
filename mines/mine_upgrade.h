#pragma once
// Upgrading mines: while the upgrade signal is positive, the fullest mines
// that still hold enough get a second production unit of the same rate.

#include <ostream>

#include "mines/mine_resource.h"
#include "mines/mine_step.h"

namespace depletion {

// The first phase of a step: up to ceil((new mines opened - idle mines) x
// upgrade_rate x upgrade_signal) mines are upgraded, each one tried against
// the capacity; the online list is reordered (non-candidates first).
void upgrade_mines(MineResource& m, const MineStepInputs& in, const StepYears& years,
                   std::ostream& messages);

}  // namespace depletion
