#pragma once
// The life curve of one well: linear ramp-up to a plateau rate, a plateau,
// then exponential decline until the rate falls to shutoffpercent of the
// plateau rate. Plain arithmetic, no state, no allocation.

#include <cmath>

namespace depletion {

double plateau_time(double URR, double declineURR, double peakrate, double rampup);
double end_time(double plateautime, double starttime, double rampup, double shutoffpercent,
                double declineURR, double peakrate);
double well_cumulative(double t, double URR, double declineURR, double peakrate, double starttime,
                       double shutoffpercent, double rampup);
double well_rate(double URR, double declineURR, double peakrate, double starttime, double t,
                 double shutoffpercent, double rampup);
double well_life(double URR, double declineURR, double peakrate, double starttime,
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
    double peakrate = 0.0;
    double starttime = 0.0;
    double shutoffpercent = 0.0;
    double rampup = 0.0;
    // derived
    double rampend = 0.0;        // starttime + rampup
    double twostart = 0.0;       // 2 x starttime
    double startsquared = 0.0;   // starttime x starttime
    double tworamp = 0.0;        // 2 x rampup
    double P = 0.0;              // plateau_time
    double plateauend = 0.0;     // P + starttime + rampup
    double rampyield = 0.0;      // peakrate x rampup / 2
    double E = 0.0;              // end_time
    double K = 0.0;              // declineURR / (1 - shutoffpercent)
    double decay = 0.0;          // (1 - shutoffpercent) x (-peakrate) / declineURR
    double beforedecline = 0.0;  // URR - declineURR
};

WellCurve make_well_curve(double URR, double declineURR, double peakrate, double starttime,
                          double shutoffpercent, double rampup);

// well_life
double curve_life(const WellCurve& c);

// well_cumulative at time t
inline double curve_cumulative(const WellCurve& c, double t) {
    if (t <= c.starttime)
        return 0.0;
    if (t <= c.rampend) {
        // ramp-up: the rate grows linearly from 0 to the peak rate
        return (t * t - c.twostart * t + c.startsquared) * c.peakrate / c.tworamp;
    }
    if (t <= c.plateauend)
        return c.rampyield + (t - c.starttime - c.rampup) * c.peakrate;
    if (t > c.E)
        return c.URR;
    // decline: exponential fall of the rate from the peak, delivering
    // declineURR by the end time
    const double x = std::exp(c.decay * (t - c.P - c.starttime - c.rampup));
    return c.beforedecline - x * c.K + c.K;
}

// well_rate in the year centred on t
inline double curve_rate(const WellCurve& c, double t) {
    return curve_cumulative(c, t + 0.5) - curve_cumulative(c, t - 0.5);
}

}  // namespace depletion
