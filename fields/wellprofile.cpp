/*
 * Works out the fixed values of a well's production curve and answers cumulative, rate and life
 * queries from them. make_well_curve takes the plateau length first, since the end time builds on
 * it. The well_ functions build a fresh curve on each call, so repeated queries are cheaper on a
 * kept WellCurve.
 */
#include "fields/wellprofile.h"

#include <cmath>

namespace depletion {

double plateau_time(double URR, double declineURR, double peakrate, double rampup) {
    // The ramp yields half of peakrate x rampup, hence the half: (100 - 40) / 10 - 0.5 x 2 = 5
    // years, and 10 + 50 gives the 60 due before decline.
    return (URR - declineURR) / peakrate - 0.5 * rampup;
}

double end_time(double plateautime, double starttime, double rampup, double shutoffpercent,
                double declineURR, double peakrate) {
    // Needs shutoffpercent strictly between 0 and 1; its logarithm is then negative, so the
    // subtraction lengthens the life.
    return (plateautime + starttime + rampup) -
           std::log(shutoffpercent) * declineURR / ((1.0 - shutoffpercent) * peakrate);
}

WellCurve make_well_curve(double URR, double declineURR, double peakrate, double starttime,
                          double shutoffpercent, double rampup) {
    WellCurve c;
    const double s = starttime;
    const double r = rampup;
    const double p = peakrate;
    const double f = shutoffpercent;
    c.URR = URR;
    c.declineURR = declineURR;
    c.peakrate = p;
    c.starttime = s;
    c.shutoffpercent = f;
    c.rampup = r;
    c.rampend = s + r;
    c.twostart = 2.0 * s;
    c.startsquared = s * s;
    c.tworamp = 2.0 * r;
    c.P = plateau_time(URR, declineURR, p, r);
    c.plateauend = c.P + s + r;
    c.rampyield = p * r / 2.0;
    c.E = end_time(c.P, s, r, f, declineURR, p);
    // What the decline would yield if it never stopped; stopping at the shutoff rate leaves
    // declineURR of it.
    c.K = declineURR / (1.0 - f);
    c.decay = (1.0 - f) * (-p) / declineURR;
    c.beforedecline = URR - declineURR;
    return c;
}

double curve_life(const WellCurve& c) {
    // A point in time, not a duration: E = 20.3 gives 22. The extra year puts the whole year
    // centred on the result past E, so its rate is zero.
    return std::ceil(c.E + 1.0);
}

double well_cumulative(double t, double URR, double declineURR, double peakrate, double starttime,
                       double shutoffpercent, double rampup) {
    return curve_cumulative(
        make_well_curve(URR, declineURR, peakrate, starttime, shutoffpercent, rampup), t);
}

double well_rate(double URR, double declineURR, double peakrate, double starttime, double t,
                 double shutoffpercent, double rampup) {
    return curve_rate(make_well_curve(URR, declineURR, peakrate, starttime, shutoffpercent, rampup),
                      t);
}

double well_life(double URR, double declineURR, double peakrate, double starttime,
                 double shutoffpercent, double rampup) {
    return curve_life(
        make_well_curve(URR, declineURR, peakrate, starttime, shutoffpercent, rampup));
}

}  // namespace depletion
