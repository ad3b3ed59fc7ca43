#include "simulation/disruptions.h"

#include <ostream>

namespace depletion {

void check_disruptions(int number, const std::vector<Disruption>& disruptions,
                       std::ostream& messages) {
    for (const Disruption& disruption : disruptions) {
        if (disruption.disrstart >= disruption.disrend)
            messages << "your disruptions make no sense\n";
    }
    // The list is not sorted first: one out of time order reads as an overlap.
    for (std::size_t i = 0; i + 1 < disruptions.size(); ++i) {
        if (disruptions[i].disrend > disruptions[i + 1].disrstart) {
            messages << "the disruptions overlap incorrectly " << number << ' '
                     << disruptions[i].disrend << ' ' << disruptions[i + 1].disrstart << '\n';
        }
    }
}

}  // namespace depletion
