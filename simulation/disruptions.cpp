#include "simulation/disruptions.h"

#include <ostream>

namespace depletion {

void check_disruptions(int number, const std::vector<Disruption>& disruptions,
                       std::ostream& messages) {
    for (const Disruption& d : disruptions) {
        if (d.disrstart >= d.disrend)
            messages << "your disruptions make no sense\n";
    }
    // The list is not sorted first: one out of time order reads as an overlap.
    for (std::size_t j = 0; j + 1 < disruptions.size(); ++j) {
        if (disruptions[j].disrend > disruptions[j + 1].disrstart) {
            messages << "the disruptions overlap incorrectly " << number << ' '
                     << disruptions[j].disrend << ' ' << disruptions[j + 1].disrstart << '\n';
        }
    }
}

}  // namespace depletion
