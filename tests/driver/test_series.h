#pragma once
// Result series written by hand for the tests of the writers.

#include <string>
#include <vector>

#include "simulation/series.h"

namespace depletion {

// The series key with one point a year from first on, holding rates.
inline Series series(const std::string& key, float first, const std::vector<float>& rates) {
    Series s;
    s.key = key;
    for (std::size_t j = 0; j < rates.size(); ++j) {
        s.points.push_back({first + static_cast<float>(j), rates[j]});
    }
    return s;
}

}  // namespace depletion
