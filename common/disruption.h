#pragma once
// A disruption: from disrstart to disrend a model scales a target it recorded
// at the start by a level moving in a straight line from disrlevel (always
// 1.0 as read) to disrfactor. Field and mine models both read it, through
// the three helpers below: the lookup of the one in force, its level, and
// the turn from one step to the next.

#include <cmath>
#include <cstddef>
#include <vector>

namespace depletion {

struct Disruption {
    double disrstart = 0.0;
    double disrend = 0.0;
    double disrlevel = 1.0;
    double disrfactor = 0.0;
};

// The disruption at a 1-based position (the index a model keeps of the one
// in force); nullptr when the position does not name an element of the list.
inline const Disruption* disruption_at(const std::vector<Disruption>& disruptions,
                                       double position) {
    const double i = std::trunc(position - 1.0);
    if (!(i >= 0.0) || !(i < static_cast<double>(disruptions.size())))
        return nullptr;
    return &disruptions[static_cast<std::size_t>(i)];
}

// Level in force in a year: disrlevel at disrstart, disrfactor at disrend.
// (disrfactor - disrlevel) * (year - disrstart) is formed before the division
// by the length, and disrlevel is added last; the models' results depend on
// that order to the bit.
inline double disruption_level(const Disruption& d, double year) {
    return d.disrlevel +
           (d.disrfactor - d.disrlevel) * (year - d.disrstart) / (d.disrend - d.disrstart);
}

// What the turn of the disruptions at the end of a step left in force.
struct DisruptionTurn {
    bool in_force = false;  // a disruption is in force for the next step
    double position = 0.0;  // 1-based position of the one in force (unchanged when none started)
    bool started = false;   // one started this year: the caller records its anchor values now
    bool ended = false;     // the one in force after the turn has its end year last year
};

// The turn at the end of a model's step in a year: the disruption in force
// (in_force, at position) ends when its end year was last year; then every
// disruption whose start year is this year starts, the last one in the list
// winning. `ended` tells whether the one in force after that had its end
// last year: it can only be one that starts this year and ends before it.
inline DisruptionTurn turn_disruptions(const std::vector<Disruption>& disruptions, bool in_force,
                                       double position, double year) {
    DisruptionTurn turn{in_force, position, false, false};
    if (turn.in_force) {
        const Disruption* d = disruption_at(disruptions, turn.position);
        if (d != nullptr && d->disrend == year - 1.0)
            turn.in_force = false;
    }
    for (std::size_t i = 1; i <= disruptions.size(); ++i) {
        if (disruptions[i - 1].disrstart == year) {
            turn.in_force = true;
            turn.started = true;
            turn.position = static_cast<double>(i);
        }
    }
    if (turn.in_force) {
        const Disruption* d = disruption_at(disruptions, turn.position);
        turn.ended = d != nullptr && d->disrend == year - 1.0;
    }
    return turn;
}

}  // namespace depletion
