#pragma once
// The curve of one mine: linear ramp-up, plateau, linear ramp-down of the
// same slope (a triangle for a mine too small to reach its plateau, or a
// fixed-length plateau when `plateau` holds one). Closed forms.

#include <vector>

namespace depletion {

double cumm_mine(double mineURR, double peakrate, double rampup, double starttime, double t,
                 const std::vector<double>& plateau);
double minelife(double mineURR, double peakrate, double rampup, double starttime,
                const std::vector<double>& plateau);
double prodmineattimet(double mineURR, double peakrate, double rampup, double starttime, double t,
                       const std::vector<double>& plateau);
double upgradprodattimet(double mineURR, double upgradeURR, double peakrate, double rampup,
                         double starttime, double t, const std::vector<double>& plateau,
                         double upgradeage);

}  // namespace depletion
