#pragma once
// Closing mines: the closure step of a resource with more mines counted
// than wanted, which mines it closes (first the youngest still ramping up,
// then the most depleted), and how many the reserve update may take away.

#include <ostream>
#include <vector>

#include "mines/mine.h"
#include "mines/mine_resource.h"
#include "mines/mine_step.h"

namespace depletion {

// The mines chosen to close and the ones kept. The last mine chosen is put
// back among the kept (a resource never closes the mine that tips it).
struct ClosurePlan {
    double not_shut = 0.0;  // the mines asked for that could not be chosen
    std::vector<Mine> shut;
    double held_by_kept_back = 0.0;  // what the mine put back held at the start of the year
    std::vector<Mine> kept;
};

// Chooses how_many of mines to close in step `year`; says so in messages when
// there are not enough.
ClosurePlan choose_mines_to_close(const std::vector<Mine>& mines, double rampup, double year,
                                  double how_many, std::ostream& messages);
// How many mines, taken in the same order, add up to more than excess of
// size (never all of them).
double mines_to_close(const std::vector<Mine>& mines, double rampup, double year, double excess);

// The closure phase of a step: the surplus goes idle, holding what it had at
// the start of the step, and its future output leaves the projection and
// the reserves.
void close_surplus_mines(MineResource& m, const StepYears& years, std::ostream& messages);

}  // namespace depletion
