#pragma once
// The well profile: the life curve of one well. A linear ramp-up to a plateau
// rate, a plateau, then an exponential decline until the rate falls to
// shutoffpercent of the plateau rate. Plain arithmetic, no state, no
// allocation. The parameters carry the names of docs/model.md: URR is the
// well's size U, declineURR the part U_d of it produced in the decline.

#include <cmath>

namespace depletion {

// The profile's formulas one call at a time. The model evaluates a WellCurve
// (below); these are its definition, held to the same bits by the tests.

double plateau_time(double URR, double declineURR, double peak_rate, double rampup);
double end_time(double plateau, double start_time, double rampup, double shutoffpercent,
                double declineURR, double peak_rate);
double well_cumulative(double t, double URR, double declineURR, double peak_rate, double start_time,
                       double shutoffpercent, double rampup);
double well_rate(double URR, double declineURR, double peak_rate, double start_time, double t,
                 double shutoffpercent, double rampup);
double well_life(double URR, double declineURR, double peak_rate, double start_time,
                 double shutoffpercent, double rampup);

// The curve of one well with everything that does not depend on the time
// worked out once: the field model evaluates one curve for many years and
// many identical wells. Every value is formed by exactly the operations, in
// exactly the order, of the functions above, so a curve gives the same bits
// as they do (the functions above are themselves evaluated through it).
struct WellCurve {
    // what the curve was made from
    double URR = 0.0;
    double declineURR = 0.0;
    double peak_rate = 0.0;
    double start_time = 0.0;
    double shutoffpercent = 0.0;
    double rampup = 0.0;
    // derived
    double ramp_end = 0.0;            // start_time + rampup
    double twice_start = 0.0;         // 2 x start_time
    double start_squared = 0.0;       // start_time x start_time
    double twice_rampup = 0.0;        // 2 x rampup
    double plateau_time = 0.0;        // plateau_time(): the length of the plateau
    double plateau_end = 0.0;         // plateau_time + start_time + rampup
    double ramp_yield = 0.0;          // peak_rate x rampup / 2, produced in the ramp-up
    double end_time = 0.0;            // end_time(): the rate has fallen to the shut-off
    double decline_scale = 0.0;       // declineURR / (1 - shutoffpercent)
    double decay = 0.0;               // (1 - shutoffpercent) x (-peak_rate) / declineURR
    double URR_before_decline = 0.0;  // URR - declineURR
    // A time after which the cumulative production is URR: past the start,
    // the ramp-up, the plateau and the end (not a number when one of them is
    // not)
    double done_after = 0.0;
};

WellCurve make_well_curve(double URR, double declineURR, double peak_rate, double start_time,
                          double shutoffpercent, double rampup);

// well_life
double curve_life(const WellCurve& c);

// well_cumulative at a time t in the decline: exponential fall of the rate
// from the peak, delivering declineURR by the end time
inline double curve_decline(const WellCurve& c, double t) {
    const double x = std::exp(c.decay * (t - c.plateau_time - c.start_time - c.rampup));
    return c.URR_before_decline - x * c.decline_scale + c.decline_scale;
}

// well_cumulative at time t
inline double curve_cumulative(const WellCurve& c, double t) {
    if (t <= c.start_time)
        return 0.0;
    if (t <= c.ramp_end) {
        // ramp-up: the rate grows linearly from 0 to the peak rate
        return (t * t - c.twice_start * t + c.start_squared) * c.peak_rate / c.twice_rampup;
    }
    if (t <= c.plateau_end)
        return c.ramp_yield + (t - c.start_time - c.rampup) * c.peak_rate;
    if (t > c.end_time)
        return c.URR;
    return curve_decline(c, t);
}

// well_rate in the year centred on t
inline double curve_rate(const WellCurve& c, double t) {
    return curve_cumulative(c, t + 0.5) - curve_cumulative(c, t - 0.5);
}

}  // namespace depletion
