#include "fields/wellprofile.h"

#include <cmath>

namespace depletion {

double plateau_time(double URR, double declineURR, double peakrate, double rampup) {
    return (URR - declineURR) / peakrate - 0.5 * rampup;
}

double end_time(double plateautime, double starttime, double rampup, double shutoffpercent,
                double declineURR, double peakrate) {
    return (plateautime + starttime + rampup) -
           std::log(shutoffpercent) * declineURR / ((1.0 - shutoffpercent) * peakrate);
}

double cumm_well(double t, double URR, double declineURR, double peakrate, double starttime,
                 double shutoffpercent, double rampup) {
    const double s = starttime;
    const double r = rampup;
    const double p = peakrate;
    const double f = shutoffpercent;
    if (t <= s)
        return 0.0;
    if (t <= s + r) {
        // ramp-up: the rate grows linearly from 0 to p over r years
        return (t * t - 2.0 * s * t + s * s) * p / (2.0 * r);
    }
    const double P = plateau_time(URR, declineURR, p, r);
    if (t <= P + s + r)
        return p * r / 2.0 + (t - s - r) * p;
    const double E = end_time(P, s, r, f, declineURR, p);
    if (t > E)
        return URR;
    // decline: exponential fall of the rate from p, delivering declineURR by E
    const double K = declineURR / (1.0 - f);
    const double x = std::exp((1.0 - f) * (-p) / declineURR * (t - P - s - r));
    return (URR - declineURR) - x * K + K;
}

double prodwellattimet(double URR, double declineURR, double peakrate, double starttime, double t,
                       double shutoffpercent, double rampup) {
    return cumm_well(t + 0.5, URR, declineURR, peakrate, starttime, shutoffpercent, rampup) -
           cumm_well(t - 0.5, URR, declineURR, peakrate, starttime, shutoffpercent, rampup);
}

double well_life(double URR, double declineURR, double peakrate, double starttime,
                 double shutoffpercent, double rampup) {
    const double P = plateau_time(URR, declineURR, peakrate, rampup);
    const double E = end_time(P, starttime, rampup, shutoffpercent, declineURR, peakrate);
    return std::ceil(E + 1.0);
}

}  // namespace depletion
