#pragma once
// The life curve of one well: linear ramp-up to a plateau rate, a plateau,
// then exponential decline until the rate falls to shutoffpercent of the
// plateau rate. Plain arithmetic, no state, no allocation.

namespace depletion {

double plateau_time(double URR, double declineURR, double peakrate, double rampup);
double end_time(double plateautime, double starttime, double rampup, double shutoffpercent,
                double declineURR, double peakrate);
double cumm_well(double t, double URR, double declineURR, double peakrate, double starttime,
                 double shutoffpercent, double rampup);
double prodwellattimet(double URR, double declineURR, double peakrate, double starttime, double t,
                       double shutoffpercent, double rampup);
double well_life(double URR, double declineURR, double peakrate, double starttime,
                 double shutoffpercent, double rampup);

}  // namespace depletion
