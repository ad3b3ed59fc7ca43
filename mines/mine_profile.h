#pragma once
// The curve of one mine: a linear ramp-up over rampup years to its peak
// rate, a plateau, and a linear ramp-down of the same slope (a triangle for
// a mine too small to reach its plateau). Closed forms; the production of a
// year y is the area between y - 0.5 and y + 0.5.

#include <ostream>

#include "mines/mine.h"

namespace depletion {

// What a mine of this size has produced by time t, having started at start.
double mine_cumulative(double size, double peak_rate, double rampup, double start, double t);
// The first whole time after the curve's end, plus one.
double mine_life(double size, double peak_rate, double rampup, double start);
double mine_rate(double size, double peak_rate, double rampup, double start, double t);
// An upgraded mine: a second unit of the same rate and ramp starts
// upgrade_age after the first (see upgraded_mine_rate in mine_profile.cpp).
double upgraded_mine_rate(double size, double held_at_upgrade, double peak_rate, double rampup,
                          double start, double t, double upgrade_age, std::ostream& messages);

// Production of mine m in step y, upgraded or not.
double mine_output(const Mine& m, double rampup, double y, std::ostream& messages);

}  // namespace depletion
