/*
 * Checks the production curve of a single mine through three readings: mine_cumulative gives the
 * output up to a time, mine_rate the output of the year centred on it, and mine_life the
 * rounded-up end of the mine. Arguments run as size, peak rate, ramp length, start, time and an
 * optional fixed plateau. Many expected values repeat the closed formulas term by term, since
 * EXPECT_EQ on doubles demands identical rounding. The last tests split an upgraded mine into two
 * such curves and check the message printed when too little is left.
 */
#include "mines/mineprofile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace depletion {
namespace {

const std::vector<double> none;

TEST(MineProfile, TrapezoidExample) {
    // U 100, R 10, r 2, s 0: T = 10, production ends at 12.
    EXPECT_EQ(mine_cumulative(100, 10, 2, 0, -0.5, none), 0.0);
    EXPECT_EQ(mine_cumulative(100, 10, 2, 0, 0, none), 0.0);
    // Halfway up the ramp the output is 1 * 1 * 10 / (2 * 2) = 2.5; the full ramp yields r * R / 2
    // = 10.
    EXPECT_EQ(mine_cumulative(100, 10, 2, 0, 1, none), 2.5);
    EXPECT_EQ(mine_cumulative(100, 10, 2, 0, 2, none), 10.0);
    EXPECT_EQ(mine_cumulative(100, 10, 2, 0, 10, none), 90.0);
    EXPECT_EQ(mine_cumulative(100, 10, 2, 0, 11, none), 97.5);
    EXPECT_EQ(mine_cumulative(100, 10, 2, 0, 12, none), 100.0);
    EXPECT_EQ(mine_cumulative(100, 10, 2, 0, 40, none), 100.0);
    EXPECT_EQ(mine_life(100, 10, 2, 0, none), 13.0);
    // The year reaches from -0.5 to 0.5, and its half year of ramp gives 0.25 * 10 / 4 = 0.625.
    EXPECT_EQ(mine_rate(100, 10, 2, 0, 0, none), 0.625);
    EXPECT_EQ(mine_rate(100, 10, 2, 0, 5, none), 10.0);
}

TEST(MineProfile, TrapezoidPiecesInTheirOwnOrder) {
    // Uneven inputs and a start near 2000 bring out rounding that round numbers would hide, so
    // regrouping a term below can break the exact match.
    const double U = 37.3, R = 3.7, r = 1.3, s = 1999.6;
    const double T = U / R + s;
    const double t1 = s + 0.7, t2 = s + 4.1, t3 = T + 0.9;
    EXPECT_EQ(mine_cumulative(U, R, r, s, t1, none), (t1 - s) * (t1 - s) * R / (2 * r));
    EXPECT_EQ(mine_cumulative(U, R, r, s, t2, none), (t2 - s - r) * R + r * R / 2);
    EXPECT_EQ(mine_cumulative(U, R, r, s, t3, none),
              (1 - (t3 - T) / (2 * r)) * (t3 - T) * R + (U - r * R / 2));
    EXPECT_EQ(mine_life(U, R, r, s, none), std::ceil(T + r + 1));
    // lower ends belong to the interval they open
    EXPECT_EQ(mine_cumulative(U, R, r, s, s + r, none), (s + r - s - r) * R + r * R / 2);
    EXPECT_EQ(mine_cumulative(U, R, r, s, T + r, none), U);
}

TEST(MineProfile, Triangle) {
    const double U = 4, R = 10, r = 2;
    // U / R = 0.4 is shorter than the ramp of 2, so output peaks at h, about 0.894, and declines
    // at once, ending at 2h, about 1.79.
    const double h = std::sqrt(U * r / R);
    EXPECT_EQ(h, std::sqrt(0.8));
    const double t1 = 0.3, t2 = 1.4;
    EXPECT_EQ(mine_cumulative(U, R, r, 0, t1, none), R / (2 * r) * ((t1 - 0) * (t1 - 0)));
    EXPECT_EQ(mine_cumulative(U, R, r, 0, t2, none),
              U - R / (2 * r) * (((t2 - 0) - 2 * h) * ((t2 - 0) - 2 * h)));
    EXPECT_EQ(mine_cumulative(U, R, r, 0, 2 * h, none), U);
    EXPECT_EQ(mine_life(U, R, r, 0, none), 3.0);  // ceil(2h + 1)
    // the top rate R h / r stays below R
    EXPECT_LT(R * h / r, R);
    EXPECT_LE(mine_rate(U, R, r, 0, h, none), R * h / r);
}

TEST(MineProfile, RampEqualToPlateauEndIsATrapezoid) {
    // U / R = r: no plateau; both readings of the curve agree.
    const double U = 20, R = 10, r = 2;
    const double h = std::sqrt(U * r / R);
    EXPECT_EQ(mine_life(U, R, r, 0, none), std::ceil(U / R + 0 + r + 1));
    for (double t : {0.5, 1.0, 1.9, 2.0, 2.5, 3.7, 4.0}) {
        const double tri =
            t < h ? R / (2 * r) * (t * t) : U - R / (2 * r) * ((t - 2 * h) * (t - 2 * h));
        EXPECT_DOUBLE_EQ(mine_cumulative(U, R, r, 0, t, none), tri) << t;
    }
    // exactly on the trapezoid formulas
    EXPECT_EQ(mine_cumulative(U, R, r, 0, 2.5, none),
              (1 - (2.5 - 2.0) / (2 * r)) * (2.5 - 2.0) * R + (U - r * R / 2));
}

TEST(MineProfile, FixedPlateau) {
    const double U = 100, R = 10, r = 2, s = 3;
    // a short fixed plateau is the ordinary trapezoid
    const std::vector<double> shortq{5.0};
    for (double t : {3.2, 4.5, 8.0, 13.5, 14.9, 20.0})
        EXPECT_EQ(mine_cumulative(U, R, r, s, t, shortq), mine_cumulative(U, R, r, s, t, none))
            << t;
    EXPECT_EQ(mine_life(U, R, r, s, shortq), mine_life(U, R, r, s, none));

    // a long one lasts exactly Q at a lower rate
    const double Q = 12;
    // The first element is the plateau length; the 99 must not influence the results.
    const std::vector<double> longq{Q, 99.0};
    const double W = std::sqrt(Q * Q + 4 * U * r / R);
    // The shortened ramp: W = sqrt(144 + 80) is about 14.97, so x is about 1.48 and the top rate R
    // * x / r about 7.42; 7.42 * (12 + 1.48) gives back the 100.
    const double x = 0.5 * W - 0.5 * Q;
    const double d = s + x;
    const double t1 = s + 0.5 * x, t2 = d + 5, t3 = d + Q + 0.5 * x;
    EXPECT_EQ(mine_cumulative(U, R, r, s, t1, longq), R / (2 * r) * ((t1 - s) * (t1 - s)));
    EXPECT_EQ(mine_cumulative(U, R, r, s, t2, longq),
              (W - Q) * (W - Q) * R / (8 * r) + (t2 - d) * (W - Q) * R / (2 * r));
    EXPECT_EQ(mine_cumulative(U, R, r, s, t3, longq),
              U - (t3 - 2 * d - Q + s) * (t3 - 2 * d - Q + s) * R / (2 * r));
    EXPECT_EQ(mine_cumulative(U, R, r, s, 2 * d + Q - s, longq), U);
    EXPECT_EQ(mine_life(U, R, r, s, longq), std::ceil(Q + 2 * d - s + 1));
    EXPECT_NEAR(mine_rate(U, R, r, s, d + 6, longq), R * x / r, 1e-12);

    // a fixed plateau also replaces the triangle of a small mine
    const std::vector<double> q1{1.0};
    const double Ws = std::sqrt(1.0 * 1.0 + 4 * 4.0 * r / R);
    const double ds = 0 + (0.5 * Ws - 0.5 * 1.0);
    // U / R - r is negative here, so even one year counts as long: the life is ceil(3.05) = 4,
    // against 3 for the triangle.
    EXPECT_EQ(mine_life(4, R, r, 0, q1), std::ceil(1.0 + 2 * ds - 0 + 1));
}

TEST(MineProfile, AYearsProductionAddsUpToTheMine) {
    for (const auto& plateau : {none, std::vector<double>{12.0}}) {
        double sum = 0;
        // Neighbouring years share their borders, so the sum telescopes to the output between -2.5
        // and 29.5, which encloses both curves.
        for (int t = -2; t < 30; ++t)
            sum += mine_rate(100, 10, 2, 1, t, plateau);
        EXPECT_NEAR(sum, 100.0, 1e-12);
    }
}

TEST(MineProfile, NoShapeIsNotANumber) {
    EXPECT_TRUE(std::isnan(mine_cumulative(0, 0, 2, 0, 1, none)));
    EXPECT_TRUE(std::isnan(mine_life(0, 0, 2, 0, none)));
    EXPECT_TRUE(std::isnan(mine_cumulative(100, 10, 2, NAN, 1, none)));
    EXPECT_TRUE(std::isnan(mine_rate(100, NAN, 2, 0, 1, none)));
}

TEST(MineProfile, UpgradeBeforeStartRunsAtDoubleRate) {
    // At upgrade age 0 the whole 100 runs at 2 * 10 from the start; the 30 passed as remaining
    // reserves has no influence.
    for (double t : {0.0, 1.0, 3.0, 6.0, 7.0})
        EXPECT_EQ(upgraded_mine_rate(100, 30, 10, 2, 0, t, none, 0, std::cout),
                  mine_rate(100, 20, 2, 0, t, none));
}

TEST(MineProfile, UpgradeAddsASecondUnit) {
    const double U = 100, V = 80, R = 10, r = 2, s = 1, A = 4;
    // a = 10 is the output of one ramp and b = (80 - 50) / 2 = 15, so the first unit keeps 65 and
    // the second produces 35 from s + A = 5 on.
    const double a = R * 0.5 * r;
    const double b = (V - a * 5) * 0.5;
    testing::internal::CaptureStdout();
    double sum = 0;
    for (int t = 0; t < 30; ++t) {
        const double p = upgraded_mine_rate(U, V, R, r, s, t, none, A, std::cout);
        EXPECT_EQ(p, mine_rate(U - 2 * a - b, R, r, s, t, none) +
                         mine_rate(2 * a + b, R, r, s + A, t, none));
        sum += p;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NEAR(sum, U, 1e-12);
}

TEST(MineProfile, UpgradeWithTooLittleLeftWarns) {
    // a = 10, so V = 40 gives b = -5; the value is still returned
    testing::internal::CaptureStdout();
    // The split is 85 and 15, which still adds up to the size of 100.
    const double p = upgraded_mine_rate(100, 40, 10, 2, 0, 3, none, 2, std::cout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "error remaining reserves too low -5\n");
    EXPECT_EQ(p, mine_rate(100 - 2 * 10.0 + 5, 10, 2, 0, 3, none) +
                     mine_rate(2 * 10.0 - 5, 10, 2, 2, 3, none));
}

}  // namespace
}  // namespace depletion
