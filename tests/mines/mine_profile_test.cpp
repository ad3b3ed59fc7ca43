/*
 * Checks the production curve of a single mine: a ramp up, a plateau and a ramp down, or a
 * triangle when the mine is too small to reach its peak rate. mine_cumulative is the base,
 * mine_rate is its gain over one year centred on the time given, and upgraded_mine_rate and
 * mine_output are checked against mine_rate. Most comparisons are exact, so the expected
 * expressions repeat the order of operations on purpose.
 */
#include "mines/mine_profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace depletion {
namespace {

TEST(MineProfile, TrapezoidExample) {
    // U 100, R 10, r 2, s 0: T = 10, production ends at 12.
    EXPECT_EQ(mine_cumulative(100, 10, 2, 0, -0.5), 0.0);
    EXPECT_EQ(mine_cumulative(100, 10, 2, 0, 0), 0.0);
    EXPECT_EQ(mine_cumulative(100, 10, 2, 0, 1), 2.5);
    EXPECT_EQ(mine_cumulative(100, 10, 2, 0, 2), 10.0);
    EXPECT_EQ(mine_cumulative(100, 10, 2, 0, 10), 90.0);
    EXPECT_EQ(mine_cumulative(100, 10, 2, 0, 11), 97.5);
    EXPECT_EQ(mine_cumulative(100, 10, 2, 0, 12), 100.0);
    EXPECT_EQ(mine_cumulative(100, 10, 2, 0, 40), 100.0);
    EXPECT_EQ(mine_life(100, 10, 2, 0), 13.0);
    // The year around 0 runs from -0.5 to 0.5, and only its second half produces: 0.5 x 0.5 x 10 /
    // 4 = 0.625.
    EXPECT_EQ(mine_rate(100, 10, 2, 0, 0), 0.625);
    EXPECT_EQ(mine_rate(100, 10, 2, 0, 5), 10.0);
}

TEST(MineProfile, TrapezoidPiecesInTheirOwnOrder) {
    const double U = 37.3, R = 3.7, r = 1.3, s = 1999.6;
    const double T = U / R + s;
    // One time for each piece: 0.7 is inside the ramp of 1.3, 4.1 is on the plateau, which ends
    // about 10.08 after the start, and T + 0.9 is on the way down.
    const double t1 = s + 0.7, t2 = s + 4.1, t3 = T + 0.9;
    EXPECT_EQ(mine_cumulative(U, R, r, s, t1), (t1 - s) * (t1 - s) * R / (2 * r));
    EXPECT_EQ(mine_cumulative(U, R, r, s, t2), (t2 - s - r) * R + r * R / 2);
    EXPECT_EQ(mine_cumulative(U, R, r, s, t3),
              (1 - (t3 - T) / (2 * r)) * (t3 - T) * R + (U - r * R / 2));
    EXPECT_EQ(mine_life(U, R, r, s), std::ceil(T + r + 1));
    // lower ends belong to the interval they open
    EXPECT_EQ(mine_cumulative(U, R, r, s, s + r), (s + r - s - r) * R + r * R / 2);
    EXPECT_EQ(mine_cumulative(U, R, r, s, T + r), U);
}

TEST(MineProfile, Triangle) {
    const double U = 4, R = 10, r = 2;
    // U / R = 0.4 is shorter than the ramp of 2, so output turns down at h, about 0.894, where
    // half of U is out: 10 / 4 x 0.8 = 2.
    const double h = std::sqrt(U * r / R);
    EXPECT_EQ(h, std::sqrt(0.8));
    const double t1 = 0.3, t2 = 1.4;
    EXPECT_EQ(mine_cumulative(U, R, r, 0, t1), R / (2 * r) * ((t1 - 0) * (t1 - 0)));
    EXPECT_EQ(mine_cumulative(U, R, r, 0, t2),
              U - R / (2 * r) * (((t2 - 0) - 2 * h) * ((t2 - 0) - 2 * h)));
    EXPECT_EQ(mine_cumulative(U, R, r, 0, 2 * h), U);
    EXPECT_EQ(mine_life(U, R, r, 0), 3.0);  // ceil(2h + 1)
    // the top rate R h / r stays below R
    EXPECT_LT(R * h / r, R);
    EXPECT_LE(mine_rate(U, R, r, 0, h), R * h / r);
}

TEST(MineProfile, RampEqualToPlateauEndIsATrapezoid) {
    // U / R = r: no plateau; both readings of the curve agree.
    const double U = 20, R = 10, r = 2;
    // h = sqrt(20 x 2 / 10) = 2 equals the ramp, so the triangle's top is the trapezoid's corner.
    // The two formulas round differently, hence the looser comparison in the loop.
    const double h = std::sqrt(U * r / R);
    EXPECT_EQ(mine_life(U, R, r, 0), std::ceil(U / R + 0 + r + 1));
    for (double t : {0.5, 1.0, 1.9, 2.0, 2.5, 3.7, 4.0}) {
        const double tri =
            t < h ? R / (2 * r) * (t * t) : U - R / (2 * r) * ((t - 2 * h) * (t - 2 * h));
        EXPECT_DOUBLE_EQ(mine_cumulative(U, R, r, 0, t), tri) << t;
    }
    // exactly on the trapezoid formulas
    EXPECT_EQ(mine_cumulative(U, R, r, 0, 2.5),
              (1 - (2.5 - 2.0) / (2 * r)) * (2.5 - 2.0) * R + (U - r * R / 2));
}

TEST(MineProfile, AYearsProductionAddsUpToTheMine) {
    double sum = 0;
    // The loop starts before the mine does and runs past its end at 13, so no part of the curve is
    // cut off.
    for (int t = -2; t < 30; ++t)
        sum += mine_rate(100, 10, 2, 1, t);
    EXPECT_NEAR(sum, 100.0, 1e-12);
}

// Comparisons with not-a-number are false, so a chain of range checks could fall through to an
// ordinary number; these inputs must come out as not-a-number instead.
TEST(MineProfile, NoShapeIsNotANumber) {
    EXPECT_TRUE(std::isnan(mine_cumulative(0, 0, 2, 0, 1)));
    EXPECT_TRUE(std::isnan(mine_life(0, 0, 2, 0)));
    EXPECT_TRUE(std::isnan(mine_cumulative(100, 10, 2, NAN, 1)));
    EXPECT_TRUE(std::isnan(mine_rate(100, NAN, 2, 0, 1)));
}

TEST(MineProfile, UpgradeBeforeStartRunsAtDoubleRate) {
    std::ostringstream messages;
    // At upgrade age 0 the whole size runs at rate 20 and the 30 held is not used. The formula for
    // later upgrades would give (30 - 50) / 2 = -10 and a warning, yet none is printed.
    for (double t : {0.0, 1.0, 3.0, 6.0, 7.0})
        EXPECT_EQ(upgraded_mine_rate(100, 30, 10, 2, 0, t, 0, messages),
                  mine_rate(100, 20, 2, 0, t));
    EXPECT_EQ(messages.str(), "");
}

TEST(MineProfile, UpgradeAddsASecondUnit) {
    const double U = 100, V = 80, R = 10, r = 2, s = 1, A = 4;
    const double a = R * 0.5 * r;
    // Here a = 10 and b = (80 - 50) / 2 = 15, so the first unit delivers 65 and the second,
    // started at step 1 + 4 = 5, delivers 35.
    const double b = (V - a * 5) * 0.5;
    std::ostringstream messages;
    double sum = 0;
    for (int t = 0; t < 30; ++t) {
        const double p = upgraded_mine_rate(U, V, R, r, s, t, A, messages);
        EXPECT_EQ(p, mine_rate(U - 2 * a - b, R, r, s, t) + mine_rate(2 * a + b, R, r, s + A, t));
        sum += p;
    }
    EXPECT_EQ(messages.str(), "");
    EXPECT_NEAR(sum, U, 1e-12);
}

TEST(MineProfile, UpgradeWithTooLittleLeftWarns) {
    // a = 10, so V = 40 gives b = -5; the value is still returned
    std::ostringstream messages;
    const double p = upgraded_mine_rate(100, 40, 10, 2, 0, 3, 2, messages);
    EXPECT_EQ(messages.str(), "error remaining reserves too low -5\n");
    EXPECT_EQ(p, mine_rate(100 - 2 * 10.0 + 5, 10, 2, 0, 3) + mine_rate(2 * 10.0 - 5, 10, 2, 2, 3));
}

TEST(MineOutput, FollowsTheUpgradeState) {
    std::ostringstream messages;
    Mine m;
    m.start_step = 3;
    m.peak_rate = 10;
    m.size = 100;
    m.end_step = 30;
    m.remaining = 60;
    // A fresh Mine counts as not upgraded, so the unset state must differ from an upgrade at age
    // 0.
    EXPECT_EQ(mine_output(m, 2, 5, messages), mine_rate(100, 10, 2, 3, 5));
    m.upgraded_at_age = 0;  // an upgrade in the step before its start still counts
    m.held_at_upgrade = 100;
    EXPECT_EQ(mine_output(m, 2, 5, messages),
              upgraded_mine_rate(100, 100, 10, 2, 3, 5, 0, messages));
    EXPECT_EQ(messages.str(), "");
}

}  // namespace
}  // namespace depletion
