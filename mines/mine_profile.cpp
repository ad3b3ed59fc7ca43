#include "mines/mine_profile.h"

#include <cmath>
#include <limits>

namespace depletion {

namespace {

// The two shapes a mine's curve can take. Both rise and fall with the slope
// R / r; a mine too small to reach its plateau rate R is a triangle. A size,
// rate or start that is not a number gives no shape.
enum class ShapeKind { kTrapezoid, kTriangle, kNone };

// The curve written as in docs/model.md: U the size, R the peak rate, r the
// ramp-up time, s the start.
struct MineShape {
    ShapeKind kind = ShapeKind::kNone;
    double T = 0.0;  // end of the plateau at full rate R
    double h = 0.0;  // triangle: length of the ramp-up
};

MineShape select_shape(double U, double R, double r, double s) {
    MineShape shape;
    shape.T = U / R + s;
    const double T = shape.T;
    if (s + r <= T) {
        shape.kind = ShapeKind::kTrapezoid;
    } else if (s + r > T) {
        shape.kind = ShapeKind::kTriangle;
        shape.h = std::sqrt(U * r / R);
    }
    return shape;
}

constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

// mine_cumulative on a shape select_shape gave for the same size, rate,
// ramp-up and start
double cumulative_on(const MineShape& shape, double U, double R, double r, double s, double t) {
    switch (shape.kind) {
        case ShapeKind::kTrapezoid: {
            const double T = shape.T;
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
            return kNotANumber;
        }
        case ShapeKind::kTriangle: {
            const double h = shape.h;
            if (t < s)
                return 0.0;
            if (t < s + h)
                return R / (2 * r) * ((t - s) * (t - s));
            if (t < s + 2 * h)
                return U - R / (2 * r) * (((t - s) - 2 * h) * ((t - s) - 2 * h));
            if (t >= s + 2 * h)
                return U;
            return kNotANumber;
        }
        case ShapeKind::kNone:
            break;
    }
    return kNotANumber;
}

}  // namespace

double mine_cumulative(double size, double peak_rate, double rampup, double start, double t) {
    return cumulative_on(select_shape(size, peak_rate, rampup, start), size, peak_rate, rampup,
                         start, t);
}

double mine_life(double size, double peak_rate, double rampup, double start) {
    const MineShape shape = select_shape(size, peak_rate, rampup, start);
    switch (shape.kind) {
        case ShapeKind::kTrapezoid:
            return std::ceil(shape.T + rampup + 1);
        case ShapeKind::kTriangle:
            return std::ceil(2 * shape.h + start + 1);
        case ShapeKind::kNone:
            break;
    }
    return kNotANumber;
}

double mine_rate(double size, double peak_rate, double rampup, double start, double t) {
    // one shape for both ends of the year
    const MineShape shape = select_shape(size, peak_rate, rampup, start);
    return cumulative_on(shape, size, peak_rate, rampup, start, t + 0.5) -
           cumulative_on(shape, size, peak_rate, rampup, start, t - 0.5);
}

double upgraded_mine_rate(double size, double held_at_upgrade, double peak_rate, double rampup,
                          double start, double t, double upgrade_age, std::ostream& messages) {
    const double U = size;
    const double R = peak_rate;
    const double r = rampup;
    const double s = start;
    const double A = upgrade_age;
    if (A != 0) {
        // A second unit of the same rate and ramp starts A years after the
        // first and takes half of what the mine held at the upgrade beyond
        // five ramp outputs (ramp_area = R r / 2 is the output of one ramp).
        const double ramp_area = R * 0.5 * r;
        const double second_share = (held_at_upgrade - ramp_area * 5) * 0.5;
        if (second_share < 0)
            messages << "error remaining reserves too low " << second_share << '\n';
        return mine_rate(U - 2 * ramp_area - second_share, R, r, s, t) +
               mine_rate(2 * ramp_area + second_share, R, r, s + A, t);
    }
    // Upgraded before it started: the mine runs at double rate throughout.
    return mine_rate(U, R + R, r, s, t);
}

double mine_output(const Mine& m, double rampup, double y, std::ostream& messages) {
    if (m.upgraded_at_age == -1)
        return mine_rate(m.size, m.peak_rate, rampup, m.start_step, y);
    return upgraded_mine_rate(m.size, m.held_at_upgrade, m.peak_rate, rampup, m.start_step, y,
                              m.upgrade_age, messages);
}

}  // namespace depletion
