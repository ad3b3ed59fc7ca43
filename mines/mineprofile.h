#pragma once
// The curve of one mine: linear ramp-up, linear ramp-down of the
// same slope (a triangle for a mine too small to reach its plateau). Closed
// forms.

#include <ostream>

namespace depletion {

double mine_cumulative(double mineURR, double peakrate, double rampup, double starttime, double t);
double mine_life(double mineURR, double peakrate, double rampup, double starttime);
double mine_rate(double mineURR, double peakrate, double rampup, double starttime, double t);
double upgraded_mine_rate(double mineURR, double upgradeURR, double peakrate, double rampup,
                          double starttime, double t, double upgradeage, std::ostream& messages);

}  // namespace depletion
