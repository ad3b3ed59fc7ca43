#pragma once
// Choosing the wells to shut in: the wells with the smallest remaining share
// (remaining / wellURR) go first.

#include "fields/wellruns.h"

namespace depletion {

struct wellpair {
    wellruns shut;        // chosen wells, lowest remaining share first
    wellruns kept;        // wells staying online, ascending remaining share
    double unshut = 0.0;  // requested minus placed in shut
};

bool splitterpercentremain(const cwells& a, const cwells& b);
wellpair shuttingwells(const wellruns& wells, double howmany);

}  // namespace depletion
