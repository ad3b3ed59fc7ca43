/*
 * Turns a well's size, peak rate and timing into the curve constants that the inline functions in
 * the header evaluate. make_well_curve calls plateau_time first, because end_time builds on its
 * result. The well_ functions build a fresh curve on each call and share no state.
 */
#include "fields/well_profile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace depletion {

double plateau_time(double URR, double declineURR, double peak_rate, double rampup) {
    // The ramp-up yields half a peak year per year, hence the half: (100 - 40) / 10 - 0.5 * 2
    // gives 5 years. A long ramp-up makes this negative.
    return (URR - declineURR) / peak_rate - 0.5 * rampup;
}

double end_time(double plateau, double start_time, double rampup, double shutoffpercent,
                double declineURR, double peak_rate) {
    // Solves exp(decay * years) = shutoffpercent; a shutoffpercent of 0 makes the logarithm
    // infinite, so the life never ends.
    return (plateau + start_time + rampup) -
           std::log(shutoffpercent) * declineURR / ((1.0 - shutoffpercent) * peak_rate);
}

WellCurve make_well_curve(double URR, double declineURR, double peak_rate, double start_time,
                          double shutoffpercent, double rampup) {
    WellCurve c;
    // s, r, p, f as the start, rampup, p and f of docs/model.md
    const double s = start_time;
    const double r = rampup;
    const double p = peak_rate;
    const double f = shutoffpercent;
    c.URR = URR;
    c.declineURR = declineURR;
    c.peak_rate = p;
    c.start_time = s;
    c.shutoffpercent = f;
    c.rampup = r;
    c.ramp_end = s + r;
    c.twice_start = 2.0 * s;
    c.start_squared = s * s;
    c.twice_rampup = 2.0 * r;
    c.plateau_time = plateau_time(URR, declineURR, p, r);
    c.plateau_end = c.plateau_time + s + r;
    c.ramp_yield = p * r / 2.0;
    c.end_time = end_time(c.plateau_time, s, r, f, declineURR, p);
    c.decline_scale = declineURR / (1.0 - f);
    c.decay = (1.0 - f) * (-p) / declineURR;
    c.URR_before_decline = URR - declineURR;
    const bool numbers = !(std::isnan(c.start_time) || std::isnan(c.ramp_end) ||
                           std::isnan(c.plateau_end) || std::isnan(c.end_time));
    // A negative plateau puts plateau_end before ramp_end, so the latest is taken. std::max could
    // drop a NaN, hence the check above.
    c.done_after = numbers ? std::max({c.start_time, c.ramp_end, c.plateau_end, c.end_time})
                           : std::numeric_limits<double>::quiet_NaN();
    return c;
}

double curve_life(const WellCurve& c) {
    // An end at 2030.2 gives 2032, and at 2030.0 gives 2031.
    return std::ceil(c.end_time + 1.0);
}

double well_cumulative(double t, double URR, double declineURR, double peak_rate, double start_time,
                       double shutoffpercent, double rampup) {
    return curve_cumulative(
        make_well_curve(URR, declineURR, peak_rate, start_time, shutoffpercent, rampup), t);
}

// Here t comes fifth, but first in well_cumulative; all are doubles, so a swap compiles silently.
double well_rate(double URR, double declineURR, double peak_rate, double start_time, double t,
                 double shutoffpercent, double rampup) {
    return curve_rate(
        make_well_curve(URR, declineURR, peak_rate, start_time, shutoffpercent, rampup), t);
}

double well_life(double URR, double declineURR, double peak_rate, double start_time,
                 double shutoffpercent, double rampup) {
    return curve_life(
        make_well_curve(URR, declineURR, peak_rate, start_time, shutoffpercent, rampup));
}

}  // namespace depletion
