#pragma once
// Choosing the wells to shut in: the wells with the smallest remaining share
// (remaining / wellURR) go first.

#include <vector>

namespace depletion {

struct cwells {
    double starttime = 0.0;  // year the well came on stream or was last reopened
    double endtime = 0.0;    // well_life at that time
    double remaining = 0.0;  // resource left after the production booked so far
    double wellURR = 0.0;    // what the well produces from starttime on
};

struct wellpair {
    std::vector<cwells> shut;  // chosen wells, lowest remaining share first
    std::vector<cwells> kept;  // wells staying online, ascending remaining share
    double unshut = 0.0;       // requested minus placed in shut
};

bool splitterpercentremain(const cwells& a, const cwells& b);
wellpair shuttingwells(const std::vector<cwells>& wells, double howmany);

}  // namespace depletion
