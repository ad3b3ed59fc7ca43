#include "fields/shutin.h"

#include <cmath>
#include <cstddef>
#include <iostream>
#include <vector>

#include "common/ordering.h"

namespace depletion {

bool less_remaining_share(const Well& a, const Well& b) {
    return a.remaining / a.wellURR < b.remaining / b.wellURR;
}

ShutInPlan choose_wells_to_shut(const WellRuns& wells, double howmany, std::ostream& messages) {
    ShutInPlan pair;
    const std::size_t n = wells.size();
    if (howmany <= static_cast<double>(n)) {
        // Sort by remaining share, not-a-number shares (wells with nothing
        // left) first; equal shares keep their order in the list. The wells
        // of a run are contiguous and equal, so sorting the runs stably
        // gives the order of sorting the wells stably.
        WellRuns sorted = wells;
        stable_sort_by(sorted.runs,
                       [](const WellRun& r) { return r.well.remaining / r.well.wellURR; });
        // shut: the positions below howmany; kept: from trunc(howmany) on
        // (the two meet exactly for a whole howmany)
        const double up = std::ceil(howmany);
        const std::size_t nshut = howmany > 0.0 ? static_cast<std::size_t>(up) : 0;
        const double from = std::trunc(howmany);
        const std::size_t keptfrom = from > 0.0 ? static_cast<std::size_t>(from) : 0;
        pair.shut.append(sorted, 0, nshut);
        pair.kept.append(sorted, keptfrom, n);
        pair.unshut = howmany - static_cast<double>(pair.shut.size());
    } else {
        messages << "you want to shut too many wells " << static_cast<unsigned>(n) << " " << howmany
                 << std::endl;
        pair.shut = wells;
        pair.unshut = howmany - static_cast<double>(n);
    }
    return pair;
}

}  // namespace depletion
