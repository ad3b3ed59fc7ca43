#pragma once
// Wells written by hand for the tests of the well lists; a well's start year
// tells it apart from the others.

#include <vector>

#include "fields/well_runs.h"

namespace depletion {

// A well of the given size that starts in start and ends 20 years later,
// with remaining left.
inline Well well(double start, double remaining = 5.0, double size = 10.0) {
    return {start, start + 20.0, remaining, size};
}

// The start years of the wells of a list, one by one.
inline std::vector<double> start_times(const WellRuns& list) {
    std::vector<double> out;
    for (const Well& w : expand(list))
        out.push_back(w.start_time);
    return out;
}

}  // namespace depletion
