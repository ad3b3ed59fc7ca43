#include "mines/mineprofile.h"

#include <cmath>
#include <iostream>
#include <limits>

namespace depletion {

namespace {

// The three shapes a mine's curve can take. Every shape rises and falls with
// the slope R / r; only the length of the top differs.
enum class shapekind { trapezoid, triangle, fixedplateau, none };

struct mineshape {
    shapekind kind = shapekind::none;
    double T = 0.0;  // end of the plateau at full rate R
    double h = 0.0;  // triangle: length of the ramp-up
    double W = 0.0;  // fixed plateau: sqrt(Q^2 + 4 U r / R)
    double x = 0.0;  // fixed plateau: length of the ramp-up
    double d = 0.0;  // fixed plateau: start of the plateau
    double Q = 0.0;  // fixed plateau: its length
};

mineshape selectshape(double U, double R, double r, double s, const std::vector<double>& plateau) {
    mineshape sh;
    sh.T = U / R + s;
    const bool noplateau = plateau.empty();
    if (!noplateau)
        sh.Q = plateau[0];
    const double Q = sh.Q;
    const double T = sh.T;
    if (s + r <= T && (noplateau || Q <= T - s - r)) {
        sh.kind = shapekind::trapezoid;
    } else if (s + r > T && noplateau) {
        sh.kind = shapekind::triangle;
        sh.h = std::sqrt(U * r / R);
    } else if (!noplateau && (s + r > T || Q > T - s - r)) {
        sh.kind = shapekind::fixedplateau;
        sh.W = std::sqrt(Q * Q + 4 * U * r / R);
        sh.x = 0.5 * sh.W - 0.5 * sh.Q;
        sh.d = s + sh.x;
    }
    return sh;
}

constexpr double notanumber = std::numeric_limits<double>::quiet_NaN();

}  // namespace

double mine_cumulative(double mineURR, double peakrate, double rampup, double starttime, double t,
                       const std::vector<double>& plateau) {
    const double U = mineURR;
    const double R = peakrate;
    const double r = rampup;
    const double s = starttime;
    const mineshape sh = selectshape(U, R, r, s, plateau);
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
        case shapekind::fixedplateau: {
            const double W = sh.W;
            const double Q = sh.Q;
            const double d = sh.d;
            if (t < s)
                return 0.0;
            if (t < d)
                return R / (2 * r) * ((t - s) * (t - s));
            if (t < d + Q)
                return (W - Q) * (W - Q) * R / (8 * r) + (t - d) * (W - Q) * R / (2 * r);
            if (t < 2 * d + Q - s)
                return U - (t - 2 * d - Q + s) * (t - 2 * d - Q + s) * R / (2 * r);
            if (t >= 2 * d + Q - s)
                return U;
            return notanumber;
        }
        case shapekind::none:
            break;
    }
    return notanumber;
}

double mine_life(double mineURR, double peakrate, double rampup, double starttime,
                 const std::vector<double>& plateau) {
    const double r = rampup;
    const double s = starttime;
    const mineshape sh = selectshape(mineURR, peakrate, r, s, plateau);
    switch (sh.kind) {
        case shapekind::trapezoid:
            return std::ceil(sh.T + r + 1);
        case shapekind::triangle:
            return std::ceil(2 * sh.h + s + 1);
        case shapekind::fixedplateau:
            return std::ceil(sh.Q + 2 * sh.d - s + 1);
        case shapekind::none:
            break;
    }
    return notanumber;
}

double mine_rate(double mineURR, double peakrate, double rampup, double starttime, double t,
                 const std::vector<double>& plateau) {
    return mine_cumulative(mineURR, peakrate, rampup, starttime, t + 0.5, plateau) -
           mine_cumulative(mineURR, peakrate, rampup, starttime, t - 0.5, plateau);
}

double upgraded_mine_rate(double mineURR, double upgradeURR, double peakrate, double rampup,
                          double starttime, double t, const std::vector<double>& plateau,
                          double upgradeage, std::ostream& messages) {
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
        return mine_rate(U - 2 * a - b, R, r, s, t, plateau) +
               mine_rate(2 * a + b, R, r, s + A, t, plateau);
    }
    // Upgraded before it started: the mine runs at double rate throughout.
    return mine_rate(U, R + R, r, s, t, plateau);
}

}  // namespace depletion
