#pragma once
// The curve of one mine: linear ramp-up, plateau, linear ramp-down of the
// same slope (a triangle for a mine too small to reach its plateau, or a
// fixed-length plateau when `plateau` holds one). Closed forms.

#include <ostream>
#include <vector>

namespace depletion {

double mine_cumulative(double mineURR, double peakrate, double rampup, double starttime, double t,
                       const std::vector<double>& plateau);
double mine_life(double mineURR, double peakrate, double rampup, double starttime,
                 const std::vector<double>& plateau);
double mine_rate(double mineURR, double peakrate, double rampup, double starttime, double t,
                 const std::vector<double>& plateau);
double upgraded_mine_rate(double mineURR, double upgradeURR, double peakrate, double rampup,
                          double starttime, double t, const std::vector<double>& plateau,
                          double upgradeage, std::ostream& messages);

}  // namespace depletion
