#include "fields/well_profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "fields/field_projection.h"

namespace depletion {
namespace {

// The reference well: URR 100, 50 of it in decline, plateau rate 10,
// two years of ramp-up, abandoned at 10% of the plateau rate.
constexpr double kURR = 100.0, kDecl = 50.0, kPeak = 10.0, kRamp = 2.0, kShut = 0.1;

double cum(double t, double s = 0.0) {
    return well_cumulative(t, kURR, kDecl, kPeak, s, kShut, kRamp);
}
double year(double y, double s = 0.0) {
    return well_rate(kURR, kDecl, kPeak, s, y, kShut, kRamp);
}

// P = (100 - 50) / 10 - 2 / 2 = 4, so decline starts at 4 + 2 = 6 and lasts about 12.79 years.
// well_life is a point in time, not a duration: a start of 100 moves it from 20 to 120.
TEST(WellProfile, DerivedTimes) {
    const double P = plateau_time(kURR, kDecl, kPeak, kRamp);
    EXPECT_EQ(P, 4.0);
    const double E = end_time(P, 0.0, kRamp, kShut, kDecl, kPeak);
    EXPECT_DOUBLE_EQ(E, 6.0 + 50.0 * std::log(10.0) / 9.0);
    EXPECT_NEAR(E, 18.79, 0.01);
    EXPECT_EQ(well_life(kURR, kDecl, kPeak, 0.0, kShut, kRamp), 20.0);
    EXPECT_EQ(well_life(kURR, kDecl, kPeak, 100.0, kShut, kRamp), 120.0);
}

// The ramp gives t * t * 10 / 4, so 0.625 at 0.5 and 10 at 2; the plateau then adds 10 a year up
// to 50 at t = 6.
TEST(WellProfile, CumulativeOfTheReferenceWell) {
    EXPECT_EQ(cum(0.5), 0.625);
    EXPECT_EQ(cum(1.0), 2.5);
    EXPECT_EQ(cum(2.0), 10.0);
    EXPECT_EQ(cum(3.0), 20.0);
    EXPECT_EQ(cum(6.0), 50.0);
    EXPECT_NEAR(cum(7.0), 59.2, 0.05);
    EXPECT_EQ(cum(19.0), 100.0);
}

TEST(WellProfile, YearlyProductionOfTheReferenceWell) {
    // Year 0 holds only its second half, cum(0.5) = 0.625, as nothing flows before the start. Year
    // 2 straddles the end of the ramp: cum(2.5) - cum(1.5) = 15 - 5.625 = 9.375.
    const std::vector<double> first{0.625, 5.0, 9.375, 10.0, 10.0, 10.0};
    for (std::size_t y = 0; y < first.size(); ++y)
        EXPECT_EQ(year(static_cast<double>(y)), first[y]) << "year " << y;
    EXPECT_NEAR(year(6.0), 9.78, 0.005);
    EXPECT_NEAR(year(7.0), 8.36, 0.005);
    EXPECT_NEAR(year(8.0), 6.99, 0.005);
    EXPECT_NEAR(year(18.0), 1.15, 0.005);
    // Abandonment near 18.79 falls inside this year's window, which runs from 18.5 to 19.5, so
    // only the tail is left.
    EXPECT_NEAR(year(19.0), 0.300, 0.0005);
    double total = 0.0;
    for (int y = -3; y < 40; ++y) {
        if (y >= 20 || y < 0) {
            EXPECT_EQ(year(y), 0.0) << "year " << y;
        }
        total += year(y);
    }
    // The yearly differences telescope, so the sum is cum(39.5) - cum(-3.5), the whole URR.
    EXPECT_NEAR(total, 100.0, 1e-9);
    // the same well started at 100 is the same curve shifted
    EXPECT_EQ(year(101.0, 100.0), 5.0);
}

TEST(WellProfile, BranchBoundaries) {
    const double s = 3.0;
    EXPECT_EQ(cum(s, s), 0.0);                        // start
    EXPECT_EQ(cum(s + kRamp, s), kPeak * kRamp / 2);  // end of ramp-up, ramp branch
    EXPECT_EQ(cum(s + kRamp + 4.0, s), 50.0);         // end of plateau, plateau branch
    const double E = end_time(4.0, s, kRamp, kShut, kDecl, kPeak);
    // At E the exponential has fallen to kShut, so the decline adds K * (1 - 0.1) = 50, but only
    // up to rounding; past E the URR is returned as it is, hence the exact check below.
    EXPECT_NEAR(cum(E, s), kURR, 1e-9);  // decline branch at E
    EXPECT_LT(cum(E, s), kURR + 1e-9);
    EXPECT_EQ(cum(std::nextafter(E, 1e9), s), kURR);  // after E: exactly URR
}

TEST(WellProfile, NoRampUpStartsAtPlateauRate) {
    // P = 5; the first half year already runs at the plateau rate
    auto c = [](double t) { return well_cumulative(t, kURR, kDecl, kPeak, 0.0, kShut, 0.0); };
    EXPECT_EQ(c(0.0), 0.0);
    EXPECT_EQ(c(0.5), 5.0);
    EXPECT_EQ(c(5.0), 50.0);
    EXPECT_EQ(well_rate(kURR, kDecl, kPeak, 0.0, 0.0, kShut, 0.0), 5.0);
    EXPECT_EQ(well_rate(kURR, kDecl, kPeak, 0.0, 1.0, kShut, 0.0), 10.0);
    double total = 0.0;
    for (int y = 0; y < 40; ++y)
        total += well_rate(kURR, kDecl, kPeak, 0.0, y, kShut, 0.0);
    EXPECT_NEAR(total, 100.0, 1e-9);
}

// The plateau branch is never reached, since it would end at 1.5, inside the ramp. Just after 2
// the decline is already half a year old, so the cumulative drops from 10 to about 9.88.
TEST(WellProfile, NegativePlateauJumpsIntoDecline) {
    // URR - declineURR = 5 < peakrate x rampup / 2 = 10: P = -0.5
    const double U = 100.0, D = 95.0;
    EXPECT_EQ(plateau_time(U, D, kPeak, kRamp), -0.5);
    auto c = [&](double t) { return well_cumulative(t, U, D, kPeak, 0.0, kShut, kRamp); };
    EXPECT_EQ(c(2.0), 10.0);  // ramp branch up to s + r
    // just after, the decline formula with the negative P: a jump
    const double after = std::nextafter(2.0, 3.0);
    const double K = D / 0.9;
    const double x = std::exp(0.9 * -kPeak / D * (after + 0.5 - 2.0));
    EXPECT_EQ(c(after), (U - D) - x * K + K);
    EXPECT_LT(c(after), 10.0 - 0.1);  // the cumulative falls back at s + r
    const double E = end_time(-0.5, 0.0, kRamp, kShut, D, kPeak);
    EXPECT_NEAR(c(E), U, 1e-9);
    EXPECT_EQ(c(E + 1.0), U);
}

// The formulas written out as they read, each evaluated from scratch, to
// hold the curve (which works out its constants once) to the same bits.
double literal_cumulative(double t, double URR, double declineURR, double peakrate,
                          double start_time, double shutoffpercent, double rampup) {
    // Keep the grouping and order of operations in these formulas: an algebraically equal form
    // such as (t - s) * (t - s) can round differently and fail the bit comparison.
    const double s = start_time, r = rampup, p = peakrate, f = shutoffpercent;
    // Has to come before the ramp branch: with no ramp-up, t == s would otherwise compute 0/0
    // there.
    if (t <= s)
        return 0.0;
    if (t <= s + r)
        return (t * t - 2.0 * s * t + s * s) * p / (2.0 * r);
    const double P = (URR - declineURR) / p - 0.5 * r;
    if (t <= P + s + r)
        return p * r / 2.0 + (t - s - r) * p;
    const double E = (P + s + r) - std::log(f) * declineURR / ((1.0 - f) * p);
    if (t > E)
        return URR;
    const double K = declineURR / (1.0 - f);
    const double x = std::exp((1.0 - f) * (-p) / declineURR * (t - P - s - r));
    return (URR - declineURR) - x * K + K;
}

// Unlike ==, this accepts two NaNs of the same pattern and tells 0.0 from -0.0. A URR of 0 needs
// it, as its formulas reach 0/0 after the ramp.
bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(WellProfile, CurveGivesTheBitsOfTheFormulas) {
    std::mt19937_64 rng(7);
    int over = 0;
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < 2000; ++i) {
        const double URR = i % 97 == 0 ? 0.0 : 1e-6 + u(rng) * (i % 2 == 0 ? 1e3 : 1e-3);
        const double decline_fraction = 0.05 + 0.9 * u(rng);
        const double peak_fraction = i % 50 == 0 ? 1e-9 : 0.01 + 0.5 * u(rng);
        const double rampup = i % 5 == 0 ? 0.0 : std::floor(u(rng) * 5.0) + (i % 3 == 0 ? 0.5 : 0);
        const double shutoff = 0.01 + 0.9 * u(rng);
        const double start = 1850.0 + std::floor(u(rng) * 200.0);
        const double D = URR * decline_fraction, p = URR * peak_fraction;
        const WellCurve c = make_well_curve(URR, D, p, start, shutoff, rampup);
        const double life = well_life(URR, D, p, start, shutoff, rampup);
        EXPECT_TRUE(same_bits(curve_life(c), life));
        // the yearly production of the projections, worked out phase by phase
        const auto first = static_cast<long long>(start) - 1;
        const auto last = static_cast<long long>(std::min(life, start + 400.0)) + 1;
        std::vector<double> production(year_count(first, last));
        yearly_production(c, first, production.size(), production.data());
        for (double t = start - 1.0; t <= std::min(life, start + 400.0) + 1.0; t += 1.0) {
            for (double h : {-0.5, 0.0, 0.5}) {
                ASSERT_TRUE(same_bits(curve_cumulative(c, t + h),
                                      literal_cumulative(t + h, URR, D, p, start, shutoff, rampup)))
                    << i << " " << t + h;
            }
            const double year = literal_cumulative(t + 0.5, URR, D, p, start, shutoff, rampup) -
                                literal_cumulative(t - 0.5, URR, D, p, start, shutoff, rampup);
            ASSERT_TRUE(same_bits(curve_rate(c, t), year)) << i << " " << t;
            ASSERT_TRUE(same_bits(well_rate(URR, D, p, start, t, shutoff, rampup), year));
            ASSERT_TRUE(same_bits(production[static_cast<std::size_t>(t - start + 1.0)], year))
                << i << " " << t;
            // a year after done_after: the rate of a life that is over
            if (t - 0.5 > c.done_after) {
                ASSERT_TRUE(same_bits(c.URR - c.URR, year)) << i << " " << t;
                ++over;
            }
        }
    }
    EXPECT_GT(over, 1000);
}

}  // namespace
}  // namespace depletion
