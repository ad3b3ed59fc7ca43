#include "mines/mineprofile.h"

#include <cmath>
#include <iostream>
#include <limits>

namespace depletion {

namespace {

// The two shapes a mine's curve can take. Both rise and fall with the slope
// R / r; a mine too small to reach its plateau rate R is a triangle.
enum class shapekind { trapezoid, triangle, none };

struct mineshape {
    shapekind kind = shapekind::none;
    double T = 0.0;  // end of the plateau at full rate R
    double h = 0.0;  // triangle: length of the ramp-up
};

mineshape selectshape(double U, double R, double r, double s) {
    mineshape sh;
    sh.T = U / R + s;
    const double T = sh.T;
    if (s + r <= T) {
        sh.kind = shapekind::trapezoid;
    } else if (s + r > T) {
        sh.kind = shapekind::triangle;
        sh.h = std::sqrt(U * r / R);
    }
    return sh;
}

constexpr double notanumber = std::numeric_limits<double>::quiet_NaN();

}  // namespace

double mine_cumulative(double mineURR, double peakrate, double rampup, double starttime, double t) {
    const double U = mineURR;
    const double R = peakrate;
    const double r = rampup;
    const double s = starttime;
    const mineshape sh = selectshape(U, R, r, s);
    switch (sh.kind) {
        case shapekind::trapezoid: {
            const double T = sh.T;
            if (t < s)
                return 0.0;
            if (t < s + r)
                return (t - s) * (t - s) * R / (2 * r);
            if (t < T)
                return (t - s - r) * R + r * R / 2;
            if (t < T + r)
                return (1 - (t - T) / (2 * r)) * (t - T) * R + (U - r * R / 2);
            if (t >= T + r)
                return U;
            return notanumber;
        }
        case shapekind::triangle: {
            const double h = sh.h;
            if (t < s)
                return 0.0;
            if (t < s + h)
                return R / (2 * r) * ((t - s) * (t - s));
            if (t < s + 2 * h)
                return U - R / (2 * r) * (((t - s) - 2 * h) * ((t - s) - 2 * h));
            if (t >= s + 2 * h)
                return U;
            return notanumber;
        }
        case shapekind::none:
            break;
    }
    return notanumber;
}

double mine_life(double mineURR, double peakrate, double rampup, double starttime) {
    const double r = rampup;
    const double s = starttime;
    const mineshape sh = selectshape(mineURR, peakrate, r, s);
    switch (sh.kind) {
        case shapekind::trapezoid:
            return std::ceil(sh.T + r + 1);
        case shapekind::triangle:
            return std::ceil(2 * sh.h + s + 1);
        case shapekind::none:
            break;
    }
    return notanumber;
}

double mine_rate(double mineURR, double peakrate, double rampup, double starttime, double t) {
    return mine_cumulative(mineURR, peakrate, rampup, starttime, t + 0.5) -
           mine_cumulative(mineURR, peakrate, rampup, starttime, t - 0.5);
}

double upgraded_mine_rate(double mineURR, double upgradeURR, double peakrate, double rampup,
                          double starttime, double t, double upgradeage, std::ostream& messages) {
    const double U = mineURR;
    const double R = peakrate;
    const double r = rampup;
    const double s = starttime;
    const double A = upgradeage;
    if (A != 0) {
        // A second unit of the same rate and ramp starts A years after the
        // first and takes what the mine held at the upgrade beyond two ramps.
        const double a = R * 0.5 * r;
        const double b = (upgradeURR - a * 5) * 0.5;
        if (b < 0)
            messages << "error remaining reserves too low " << b << '\n';
        return mine_rate(U - 2 * a - b, R, r, s, t) + mine_rate(2 * a + b, R, r, s + A, t);
    }
    // Upgraded before it started: the mine runs at double rate throughout.
    return mine_rate(U, R + R, r, s, t);
}

}  // namespace depletion
