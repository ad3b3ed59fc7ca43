#include "fields/shutin.h"

#include <cmath>
#include <cstddef>
#include <iostream>
#include <iterator>

#include "common/ordering.h"

namespace depletion {

bool splitterpercentremain(const cwells& a, const cwells& b) {
    return a.remaining / a.wellURR < b.remaining / b.wellURR;
}

wellpair shuttingwells(const std::vector<cwells>& wells, double howmany) {
    wellpair pair;
    const std::size_t n = wells.size();
    if (howmany <= static_cast<double>(n)) {
        // Sort by remaining share, not-a-number shares (wells with nothing
        // left) first; equal shares keep their order in the list.
        pair.kept = wells;
        stablesortby(pair.kept, [](const cwells& w) { return w.remaining / w.wellURR; });
        std::size_t nshut = 0;
        while (nshut < n && static_cast<double>(nshut) < howmany)
            ++nshut;
        const double from = std::trunc(howmany);
        const std::size_t keptfrom = from > 0.0 ? static_cast<std::size_t>(from) : 0;
        pair.shut.assign(pair.kept.begin(), pair.kept.begin() + static_cast<std::ptrdiff_t>(nshut));
        pair.kept.erase(pair.kept.begin(),
                        pair.kept.begin() + static_cast<std::ptrdiff_t>(keptfrom));
        pair.unshut = howmany - static_cast<double>(pair.shut.size());
    } else {
        std::cout << "you want to shut too many wells " << static_cast<unsigned>(n) << " "
                  << howmany << std::endl;
        pair.shut = wells;
        pair.unshut = howmany - static_cast<double>(n);
    }
    return pair;
}

}  // namespace depletion
