#pragma once
// A disruption: from disrstart to disrend a model scales a target it recorded
// at the start by a level moving in a straight line from disrlevel (always
// 1.0 as read) to disrfactor. Field and mine models both read it.

namespace depletion {

struct Disruption {
    double disrstart = 0.0;
    double disrend = 0.0;
    double disrlevel = 1.0;
    double disrfactor = 0.0;
};

}  // namespace depletion
