/*
 * Tests the demand side alone, with supply set by hand where a test needs it. A DemandState
 * carries everything between steps: step_demand moves the level by the previous shortfall and
 * scales the curve with it, start_supply clears the supply and forms the signals, recycle adds a
 * share of earlier supply, and form_shortfall compares demand with supply and files the total in
 * supply_history. Many expected doubles repeat a formula and are compared exactly, so a change
 * that alters only rounding can fail a test.
 */
#include "simulation/demand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace depletion {
namespace {

// A neutral baseline: kDD 0 and k1 0 keep the level at initdemand, and maxdemand is too high to
// interfere, so a test switches on only the part it examines.
ModelParameters base_parameters() {
    ModelParameters p;
    p.initdemand = 2.0;
    p.kDD = 0.0;
    p.k1 = 0.0;
    p.maxdemand = 1e9;
    p.demandupper = 300.0;
    p.demandlower = 20.0;
    p.demandrate = 0.04;
    p.demandmidyear = 1970.0;
    p.demandq = 1.5;
    p.demandnu = 0.7;
    return p;
}

// Runs the demand side alone for `steps` steps from first_year, with a fixed
// total supply in every step.
DemandState run_demand(const ModelParameters& p, double first_year, int steps, double supply) {
    DemandState d;
    start_demand(d, p, first_year);
    for (int year_count = 1; year_count <= steps; ++year_count) {
        // step_demand has to run while the shortfall is still that of the step before.
        // start_supply zeroes total_supply, so the supply is set after it, and recycle adds its
        // share before form_shortfall reads the total.
        step_demand(d, p, first_year + year_count);
        start_supply(d, p);
        d.total_supply = supply;
        recycle(d, p, first_year + year_count - 1);
        form_shortfall(d, p, year_count);
    }
    return d;
}

TEST(DemandCurve, LogisticValues) {
    ModelParameters p = base_parameters();
    // At the time shift with Q 1 and nu 1 the curve is halfway.
    p.demandq = 1.0;
    p.demandnu = 1.0;
    EXPECT_EQ(demand_curve(p, 1970.0), 20.0 + 280.0 / 2.0);
    p = base_parameters();
    const double T = 1953.0;
    const double expected =
        20.0 + 280.0 / std::pow(1 + 1.5 * std::exp(-0.04 * 0.7 * (T - 1970.0)), 1 / 0.7);
    EXPECT_EQ(demand_curve(p, T), expected);
    EXPECT_NEAR(demand_curve(p, 1000.0), 20.0, 1e-9);
    EXPECT_NEAR(demand_curve(p, 3000.0), 300.0, 1e-9);
}

TEST(DemandCurve, WithoutGrowthOrFeedbackDemandIsTheCurve) {
    const ModelParameters p = base_parameters();
    // A supply far below demand: a large shortfall that k1 0 must ignore.
    const DemandState d = run_demand(p, 1950.0, 8, 1.0);
    // Eight steps give nine points because start_demand already stores one for the first year.
    // Points hold floats, so the expected doubles are narrowed before comparing.
    ASSERT_EQ(d.demand_points.size(), 9u);
    for (std::size_t i = 0; i < d.demand_points.size(); ++i) {
        const double T = 1950.0 + static_cast<double>(i);
        EXPECT_EQ(d.demand_points[i].year, static_cast<float>(T));
        EXPECT_EQ(d.demand_points[i].rate, static_cast<float>(2.0 * demand_curve(p, T))) << i;
    }
    EXPECT_GT(d.shortfall, 0.0);
    EXPECT_TRUE(d.recycled_points.empty());
}

// One call of next_level and its result. The rows below fill the members by position, so
// reordering them would silently change the cases.
struct LevelCase {
    double L, s, kDD, k1, maxdemand, expected;
};

TEST(DemandLevels, GrowthAndCeiling) {
    const std::vector<LevelCase> cases = {
        // at or above the ceiling with no shortfall: stays
        {100.0, 0.0, 0.1, 0.5, 100.0, 100.0},
        {120.0, 0.0, 0.1, 0.5, 100.0, 120.0},
        // above the ceiling with a shortfall: L - L k1 s
        {120.0, 0.2, 0.1, 0.5, 100.0, 120.0 - 120.0 * 0.5 * 0.2},
        // below the ceiling, would pass it: maxdemand - L k1 s
        {90.0, 0.1, 0.2, 0.5, 100.0, 100.0 - 90.0 * 0.5 * 0.1},
        // ordinary growth
        {50.0, 0.1, 0.05, 0.5, 100.0, (std::exp(0.05) - 0.5 * 0.1) * 50.0},
        // exactly at the ceiling is not above it
        {50.0, 0.0, std::log(2.0), 0.0, std::exp(std::log(2.0)) * 50.0,
         std::exp(std::log(2.0)) * 50.0},
        // exactly at the ceiling with a surplus: C itself
        {40.0, -0.5, 0.0, 0.5, 50.0, 50.0},
        // a large surplus would make it negative: 0
        {50.0, 1.0, 0.0, 2.0, 100.0, 0.0},
    };
    // In the fourth row exp(0.2) * 90 is about 109.9, so growth is cut to the ceiling of 100, and
    // the shortfall term 90 * 0.5 * 0.1 = 4.5 still comes off, leaving 95.5. In the last row (1 -
    // 2) * 50 = -50 is raised to 0.
    for (const LevelCase& c : cases) {
        EXPECT_EQ(next_level(c.L, c.s, c.kDD, c.k1, c.maxdemand), c.expected)
            << c.L << " " << c.s << " " << c.kDD;
    }
}

TEST(DemandLevels, StepMovesTheLevelByTheShortfall) {
    ModelParameters p = base_parameters();
    p.k1 = 0.5;
    p.kDD = 0.03;
    DemandState d;
    start_demand(d, p, 1950.0);
    // Stands for the result of an earlier step. It outweighs growth: 1.0305 - 0.05 = 0.9805, so
    // the level falls from 2 to about 1.96.
    d.shortfall = 0.1;
    step_demand(d, p, 1951.0);
    EXPECT_EQ(d.level, (std::exp(0.03) - 0.5 * 0.1) * 2.0);
    EXPECT_EQ(d.curve, demand_curve(p, 1951.0));
    ASSERT_EQ(d.demand_points.size(), 2u);
    EXPECT_EQ(d.demand_points[1].year, 1951.0f);
    EXPECT_EQ(d.demand_points[1].rate, static_cast<float>(d.level * d.curve));
}

TEST(DemandLevels, WarmupHoldsTheShortfallAtZero) {
    ModelParameters p = base_parameters();
    p.k1 = 0.5;
    p.kDD = 0.02;
    p.warmupyears = 5;
    DemandState d;
    start_demand(d, p, 1950.0);
    double expected = 2.0;
    for (int year_count = 1; year_count <= 7; ++year_count) {
        step_demand(d, p, 1950.0 + year_count);
        // The bounds 6 and 5 differ because a shortfall acts one step late: step 6 still reads the
        // zero left by step 5, and step 7 is the first to feel a real one.
        if (year_count <= 6) {
            expected = (std::exp(0.02) - 0.5 * 0.0) * expected;
            EXPECT_EQ(d.level, expected) << year_count;
        } else {
            EXPECT_LT(d.level, std::exp(0.02) * expected);
        }
        start_supply(d, p);
        d.total_supply = 1.0;
        form_shortfall(d, p, year_count);
        if (year_count <= 5) {
            EXPECT_EQ(d.shortfall, 0.0) << year_count;
        } else {
            EXPECT_EQ(d.shortfall, (d.level * d.curve - 1.0) / 1.0) << year_count;
        }
    }
}

TEST(DemandShortfall, NoSupplyLeavesItAsItWas) {
    const ModelParameters p = base_parameters();
    DemandState d;
    start_demand(d, p, 1950.0);
    step_demand(d, p, 1951.0);
    d.shortfall = 0.7;
    // start_supply leaves total_supply at 0. A shortfall relative to zero or negative supply has
    // no meaning, so form_shortfall keeps the old value, yet it still files the total, which keeps
    // supply_history at one entry per step.
    start_supply(d, p);
    form_shortfall(d, p, 3);
    EXPECT_EQ(d.shortfall, 0.7);
    d.total_supply = -1.0;
    form_shortfall(d, p, 3);
    EXPECT_EQ(d.shortfall, 0.7);
    EXPECT_EQ(d.supply_history, std::vector<double>({0.0, -1.0}));
}

// Every resource reads the same three signals in a step, formed from the
// shortfall of the step before.
TEST(DemandSignals, FormedAtTheStartOfTheSupply) {
    ModelParameters p = base_parameters();
    p.whendisc = 0.1;
    p.shortfallfloor = 0.2;
    DemandState d;
    start_demand(d, p, 1950.0);
    d.shortfall = 0.5;
    d.total_supply = 9.0;
    start_supply(d, p);
    EXPECT_EQ(d.total_supply, 0.0);
    EXPECT_EQ(d.signals.growth, 0.5);
    EXPECT_EQ(d.signals.discovery, 0.5 - 0.1);
    EXPECT_EQ(d.signals.upgrade, 0.5 - 0.2);
    d.shortfall = -0.4;
    start_supply(d, p);
    EXPECT_EQ(d.signals.growth, -0.4);
    EXPECT_EQ(d.signals.discovery, -0.4 + 0.1);
    EXPECT_EQ(d.signals.upgrade, 0.0);
}

// A value inside the band or on its edge gives 0, and one outside is moved toward zero by the band
// width, so the result does not jump at the edge. excess_over cuts at 0 and accepts a negative
// limit: -0.5 over -0.6 gives about 0.1.
TEST(DemandSignals, DeadBandAndExcess) {
    struct sig {
        double s, expected;
    };
    const std::vector<sig> band = {{0.05, 0.0}, {-0.25, -0.25 + 0.1}, {0.3, 0.3 - 0.1}, {0.1, 0.0},
                                   {-0.1, 0.0}, {-0.05, 0.0},         {0.0, 0.0}};
    for (const sig& c : band)
        EXPECT_EQ(dead_banded(c.s, 0.1), c.expected) << c.s;
    EXPECT_EQ(dead_banded(-0.25, 0.1), -0.15);
    EXPECT_EQ(excess_over(0.3, 0.2), 0.3 - 0.2);
    EXPECT_EQ(excess_over(0.2, 0.2), 0.0);
    EXPECT_EQ(excess_over(-0.5, -0.6), -0.5 - -0.6);
}

TEST(DemandRecycling, LagGivesZerosThenEarlierSupply) {
    ModelParameters p = base_parameters();
    p.recycling = {0.0, 3.0, 0.5, 0.5, 0.1, 1960.0};  // share 0.5 in every year
    DemandState d;
    start_demand(d, p, 1950.0);
    const std::vector<double> produced = {10.0, 20.0, 30.0, 40.0, 50.0};
    for (std::size_t i = 0; i < produced.size(); ++i) {
        start_supply(d, p);
        d.total_supply = produced[i];
        recycle(d, p, 1950.0 + static_cast<double>(i));
        // form_shortfall does not run here, so the loop files the total itself, after recycle has
        // added to it. With lag 3, index 3 reads the 10 of index 0, adds half of it to 40 and
        // files 45.
        d.supply_history.push_back(d.total_supply);
    }
    ASSERT_EQ(d.recycled_points.size(), 5u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(d.recycled_points[i].rate, 0.0f);
    EXPECT_EQ(d.recycled_points[3].year, 1953.0f);
    EXPECT_EQ(d.recycled_points[3].rate, 5.0f);
    EXPECT_EQ(d.recycled_points[4].rate, 10.0f);
    EXPECT_EQ(d.supply_history[3], 45.0);
    EXPECT_EQ(d.supply_history[4], 60.0);

    std::vector<Series> results;
    append_demand_series(results, d, p);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].key, "demandall+demandall+demandall+demandall+demandall+demandall");
    EXPECT_EQ(results[1].key, "recycle+recycle+recycle+recycle+recycle+recycle");
    EXPECT_EQ(results[1].points.size(), 5u);
}

TEST(DemandRecycling, ShareCurveAndRoundingToFloat) {
    ModelParameters p = base_parameters();
    // The values after the lag of 1 are the low share, the high share, the steepness and the
    // middle year of the curve recomputed below.
    p.recycling = {0.0, 1.0, 0.1, 0.7, 0.05, 1980.0};
    DemandState d;
    start_demand(d, p, 1950.0);
    d.supply_history = {3.3, 7.1};
    start_supply(d, p);
    d.total_supply = 0.2;
    recycle(d, p, 1990.0);
    const double share = (0.7 + 0.1) / 2 + (0.7 - 0.1) / 2 * std::tanh((1990.0 - 1980.0) * 0.05);
    // The amount is rounded to float before it is added, so the stored point and the supply agree
    // exactly.
    const float recycled = static_cast<float>(share * 7.1);
    ASSERT_EQ(d.recycled_points.size(), 1u);
    EXPECT_EQ(d.recycled_points[0].rate, recycled);
    EXPECT_EQ(d.total_supply, 0.2 + static_cast<double>(recycled));
}

// A lag between 0 and 1 year reads the last finished step, as a lag of 1
// does, also where n - lag rounds to n (tiny and subnormal lags).
TEST(DemandRecycling, LagBelowOneYearReadsTheLastFinishedStep) {
    // With n finished steps the last valid index is n - 1. If n - lag rounds to n, using it
    // unchecked would read one past the end of supply_history.
    for (double lag : {0.5, 1e-16, 1e-300, 4.9e-324}) {
        ModelParameters p = base_parameters();
        p.recycling = {0.0, lag, 0.5, 0.5, 0.1, 1960.0};  // share 0.5 in every year
        DemandState d;
        start_demand(d, p, 1950.0);
        const std::vector<double> produced = {10.0, 20.0, 30.0};
        for (std::size_t i = 0; i < produced.size(); ++i) {
            start_supply(d, p);
            d.total_supply = produced[i];
            recycle(d, p, 1950.0 + static_cast<double>(i));
            d.supply_history.push_back(d.total_supply);
        }
        ASSERT_EQ(d.recycled_points.size(), 3u) << lag;
        EXPECT_EQ(d.recycled_points[0].rate, 0.0f) << lag;
        EXPECT_EQ(d.recycled_points[1].rate, 5.0f) << lag;
        EXPECT_EQ(d.recycled_points[2].rate, 12.5f) << lag;  // half of 20 + 5
    }
}

TEST(DemandRecycling, ZeroOrNegativeLagMeansNone) {
    for (double lag : {0.0, -2.0}) {
        ModelParameters p = base_parameters();
        p.recycling = {0.0, lag, 0.5, 0.5, 0.1, 1960.0};
        const DemandState d0 = run_demand(p, 1950.0, 4, 10.0);
        EXPECT_TRUE(d0.recycled_points.empty()) << lag;
        for (double s : d0.supply_history)
            EXPECT_EQ(s, 10.0);
        DemandState d = d0;
        std::vector<Series> results;
        append_demand_series(results, d, p);
        // Without recycled points append_demand_series adds the demand series alone; its five
        // points are the first year and four steps.
        ASSERT_EQ(results.size(), 1u) << lag;
        EXPECT_EQ(results[0].points.size(), 5u);
    }
}

}  // namespace
}  // namespace depletion
