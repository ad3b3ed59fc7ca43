#pragma once
// Sizing new mines: the peak rate and life of a mine follow the calendar,
// and the last batch of mines is sized to use up the resource.

#include "mines/mine_resource.h"

namespace depletion {

// Peak rate, life and size of a new mine of resource m decided in year
// decision_year.
struct NewMineSize {
    double peak_rate = 0.0;
    double life = 0.0;
    double size = 0.0;
};
NewMineSize size_new_mine(const MineResource& m, double decision_year);

// The first whole n >= 1 for which mine_size * n + assigned > resourceURR,
// counting no further than bound (then bound is returned). mine_size must
// be positive. The test is monotone in n, so the count is found by search
// instead of one step at a time.
double first_overshoot(double mine_size, double assigned, double resourceURR, double bound);

}  // namespace depletion
