#include "simulation/demand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace depletion {
namespace {

ModelParameters baseparams() {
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

// Runs the demand side alone for `steps` steps from firstyear, with a fixed
// total supply in every step.
DemandState rundemand(const ModelParameters& p, double firstyear, int steps, double supply) {
    DemandState d;
    start_demand(d, p, firstyear, std::cout);
    for (int year_count = 1; year_count <= steps; ++year_count) {
        step_demand(d, p, firstyear + year_count, std::cout);
        clear_supply_totals(d);
        form_signals(d, p, std::cout);
        d.totalsupply = supply;
        recycle(d, p, firstyear + year_count - 1);
        d.supplyhistory.push_back(d.totalsupply);
        form_shortfalls(d, p, year_count, std::cout);
    }
    return d;
}

TEST(DemandCurve, LogisticValues) {
    ModelParameters p = baseparams();
    // At the time shift with Q 1 and nu 1 the curve is halfway.
    p.demandq = 1.0;
    p.demandnu = 1.0;
    EXPECT_EQ(demandbase(p, 1970.0), 20.0 + 280.0 / 2.0);
    p = baseparams();
    const double T = 1953.0;
    const double expected =
        20.0 + 280.0 / std::pow(1 + 1.5 * std::exp(-0.04 * 0.7 * (T - 1970.0)), 1 / 0.7);
    EXPECT_EQ(demandbase(p, T), expected);
    EXPECT_NEAR(demandbase(p, 1000.0), 20.0, 1e-9);
    EXPECT_NEAR(demandbase(p, 3000.0), 300.0, 1e-9);
}

TEST(DemandCurve, WithoutGrowthOrFeedbackDemandIsTheCurve) {
    const ModelParameters p = baseparams();
    // A supply far below demand: a large shortfall that k1 0 must ignore.
    const DemandState d = rundemand(p, 1950.0, 8, 1.0);
    ASSERT_EQ(d.demandall.size(), 9u);
    for (std::size_t i = 0; i < d.demandall.size(); ++i) {
        const double T = 1950.0 + static_cast<double>(i);
        EXPECT_EQ(d.demandall[i].year, static_cast<float>(T));
        EXPECT_EQ(d.demandall[i].rate, static_cast<float>(2.0 * demandbase(p, T))) << i;
    }
    EXPECT_GT(d.shortfall, 0.0);
    EXPECT_TRUE(d.demandoil.empty());
    EXPECT_TRUE(d.recycled.empty());
}

struct levelcase {
    double L, s, kDD, k1, maxdemand, expected;
};

TEST(DemandLevels, GrowthAndCeiling) {
    const std::vector<levelcase> cases = {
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
    for (const levelcase& c : cases) {
        EXPECT_EQ(next_level(c.L, c.s, c.kDD, c.k1, c.maxdemand), c.expected)
            << c.L << " " << c.s << " " << c.kDD;
    }
}

TEST(DemandLevels, EachLevelUsesItsOwnShortfallAndTheWorkingKDD) {
    ModelParameters p = baseparams();
    p.k1 = 0.5;
    p.kDD = 0.01;
    p.demandtype = "components";
    DemandState d;
    start_demand(d, p, 1950.0, std::cout);
    d.kDD = 0.03;  // as a changer would have set it
    d.shortfall = 0.1;
    d.oilshortfall = 0.2;
    d.gasshortfall = -0.3;
    d.coalshortfall = 0.4;
    step_demand(d, p, 1951.0, std::cout);
    EXPECT_EQ(d.demandlevel, (std::exp(0.03) - 0.5 * 0.1) * 2.0);
    EXPECT_EQ(d.oillevel, (std::exp(0.03) - 0.5 * 0.2) * 2.0);
    EXPECT_EQ(d.gaslevel, (std::exp(0.03) - 0.5 * -0.3) * 2.0);
    EXPECT_EQ(d.coallevel, (std::exp(0.03) - 0.5 * 0.4) * 2.0);
    EXPECT_EQ(d.demandbase, demandbase(p, 1951.0));
}

TEST(DemandLevels, WarmupHoldsTheShortfallAtZero) {
    ModelParameters p = baseparams();
    p.k1 = 0.5;
    p.kDD = 0.02;
    p.warmupyears = 5;
    DemandState d;
    start_demand(d, p, 1950.0, std::cout);
    double expected = 2.0;
    for (int year_count = 1; year_count <= 7; ++year_count) {
        step_demand(d, p, 1950.0 + year_count, std::cout);
        if (year_count <= 6) {
            expected = (std::exp(0.02) - 0.5 * 0.0) * expected;
            EXPECT_EQ(d.demandlevel, expected) << year_count;
        } else {
            EXPECT_LT(d.demandlevel, std::exp(0.02) * expected);
        }
        clear_supply_totals(d);
        d.totalsupply = 1.0;
        d.supplyhistory.push_back(d.totalsupply);
        form_shortfalls(d, p, year_count, std::cout);
        if (year_count <= 5) {
            EXPECT_EQ(d.shortfall, 0.0) << year_count;
        } else {
            EXPECT_EQ(d.shortfall, (d.demandlevel * d.demandbase - 1.0) / 1.0) << year_count;
        }
    }
}

TEST(DemandShortfall, WarmupAlsoHoldsTheComponentShortfalls) {
    ModelParameters p = baseparams();
    p.demandtype = "components";
    p.warmupyears = 1;
    DemandState d;
    start_demand(d, p, 1950.0, std::cout);
    for (int year_count = 1; year_count <= 2; ++year_count) {
        step_demand(d, p, 1950.0 + year_count, std::cout);
        clear_supply_totals(d);
        d.oilsupply = 0.5;
        d.gassupply = 0.5;
        d.coalsupply = 0.5;
        d.totalsupply = 0.5;
        form_shortfalls(d, p, year_count, std::cout);
        if (year_count == 1) {
            EXPECT_EQ(d.oilshortfall, 0.0);
            EXPECT_EQ(d.gasshortfall, 0.0);
            EXPECT_EQ(d.coalshortfall, 0.0);
            EXPECT_EQ(d.shortfall, 0.0);
        } else {
            EXPECT_EQ(d.oilshortfall, (d.oilshare * d.oillevel * d.demandbase / 100 - 0.5) / 0.5);
            EXPECT_EQ(d.gasshortfall, (d.gasshare * d.gaslevel * d.demandbase / 100 - 0.5) / 0.5);
            EXPECT_GT(d.coalshortfall, 0.0);
        }
    }
}

TEST(DemandShortfall, NoSupplyLeavesItAsItWas) {
    ModelParameters p = baseparams();
    p.demandtype = "components";
    DemandState d;
    start_demand(d, p, 1950.0, std::cout);
    step_demand(d, p, 1951.0, std::cout);
    d.shortfall = 0.7;
    d.oilshortfall = 0.1;
    d.gasshortfall = 0.2;
    d.coalshortfall = 0.3;
    clear_supply_totals(d);
    d.gassupply = -1.0;
    d.coalsupply = 4.0;
    form_shortfalls(d, p, 3, std::cout);
    EXPECT_EQ(d.shortfall, 0.7);
    EXPECT_EQ(d.oilshortfall, 0.1);
    EXPECT_EQ(d.gasshortfall, 0.2);
    EXPECT_EQ(d.coalshortfall, (d.coalshare * d.coallevel * d.demandbase / 100 - 4.0) / 4.0);
}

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

TEST(DemandSignals, ByModeAndFuelType) {
    ModelParameters p = baseparams();
    p.whendisc = 0.1;
    p.shortfallfloor = 0.2;
    DemandState d;
    start_demand(d, p, 1950.0, std::cout);
    d.shortfall = 0.5;
    form_signals(d, p, std::cout);
    for (FuelKind fuel : {FuelKind::oil, FuelKind::other}) {
        const ResourceSignals s = signals_for(d, fuel, false, std::cout);
        EXPECT_EQ(s.growthsignal, 0.5);
        EXPECT_EQ(s.discsignal, 0.5 - 0.1);
        EXPECT_EQ(s.upgradeexcess, 0.5 - 0.2);
    }

    p.demandtype = "components";
    DemandState c;
    start_demand(c, p, 1950.0, std::cout);
    c.shortfall = 0.9;
    c.oilshortfall = 0.5;
    c.gasshortfall = -0.4;
    c.coalshortfall = 0.25;
    form_signals(c, p, std::cout);
    const ResourceSignals oil = signals_for(c, FuelKind::oil, true, std::cout);
    EXPECT_EQ(oil.growthsignal, 0.5);
    EXPECT_EQ(oil.discsignal, 0.5 - 0.1);
    EXPECT_EQ(oil.upgradeexcess, 0.5 - 0.2);
    const ResourceSignals gas = signals_for(c, FuelKind::gas, true, std::cout);
    EXPECT_EQ(gas.growthsignal, -0.4);
    EXPECT_EQ(gas.discsignal, -0.4 + 0.1);
    EXPECT_EQ(gas.upgradeexcess, 0.0);
    const ResourceSignals coal = signals_for(c, FuelKind::coal, false, std::cout);
    EXPECT_EQ(coal.growthsignal, 0.25);
    EXPECT_EQ(coal.discsignal, 0.25 - 0.1);
    EXPECT_EQ(coal.upgradeexcess, 0.25 - 0.2);
    // no demand of its own in components mode: nothing
    const ResourceSignals none = signals_for(c, FuelKind::other, false, std::cout);
    EXPECT_EQ(none.growthsignal, 0.0);
    EXPECT_EQ(none.discsignal, 0.0);
    EXPECT_EQ(none.upgradeexcess, 0.0);
}

TEST(DemandSupply, TotalsByMode) {
    ModelParameters p = baseparams();
    DemandState d;
    start_demand(d, p, 1950.0, std::cout);
    clear_supply_totals(d);
    add_supply(d, FuelKind::other, 1.5, false, std::cout);
    add_supply(d, FuelKind::coal, 2.0, true, std::cout);
    EXPECT_EQ(d.totalsupply, 3.5);
    EXPECT_EQ(d.coalsupply, 0.0);

    p.demandtype = "components";
    DemandState c;
    start_demand(c, p, 1950.0, std::cout);
    clear_supply_totals(c);
    add_supply(c, FuelKind::oil, 1.0, false, std::cout);  // a field: its fuel only
    add_supply(c, FuelKind::gas, 2.0, false, std::cout);
    add_supply(c, FuelKind::other, 4.0, false, std::cout);  // nowhere
    add_supply(c, FuelKind::coal, 8.0, true, std::cout);    // a mine: its fuel and the total
    add_supply(c, FuelKind::other, 16.0, true, std::cout);  // the total only
    EXPECT_EQ(c.oilsupply, 1.0);
    EXPECT_EQ(c.gassupply, 2.0);
    EXPECT_EQ(c.coalsupply, 8.0);
    EXPECT_EQ(c.totalsupply, 24.0);
}

TEST(DemandShares, ComponentsYearWithOilBelowZero) {
    ModelParameters p = baseparams();
    p.demandtype = "components";
    p.coalupper = 100.0;
    p.coallower = 80.0;
    p.coalq = 0.0;  // coal share = coallower
    p.gashigh = 30.0;
    p.gaslow = 30.0;  // gas share = 30
    testing::internal::CaptureStdout();
    DemandState d;
    start_demand(d, p, 1950.0, std::cout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "shoot fracoil is wrong -10\n");
    EXPECT_EQ(d.coalshare, 80.0);
    EXPECT_EQ(d.gasshare, 30.0);
    EXPECT_EQ(d.oilshare, 0.0);
    ASSERT_EQ(d.demandall.size(), 1u);
    const double base = demandbase(p, 1950.0);
    const float coal = static_cast<float>(80.0 * 2.0 * base / 100);
    const float gas = static_cast<float>(30.0 * 2.0 * base / 100);
    EXPECT_EQ(d.demandcoal[0].rate, coal);
    EXPECT_EQ(d.demandgas[0].rate, gas);
    EXPECT_EQ(d.demandoil[0].rate, 0.0f);
    EXPECT_EQ(d.demandall[0].rate, coal + gas);
    EXPECT_EQ(d.demandall[0].year, 1950.0f);
}

TEST(DemandShares, CurvesAndClamps) {
    ModelParameters p;  // the driver's constants
    testing::internal::CaptureStdout();
    const DemandShares s = shares_at(p, 1966.0, std::cout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(s.coalshare,
              100.0 - (100.0 - 29.5) / std::pow(1 + 10.0 * std::exp(-0.03 * 25.0 * 0.0), 1 / 25.0));
    EXPECT_EQ(s.gasshare,
              (27.0 + 0.0) / 2 + (27.0 - 0.0) / 2 * std::tanh((1966.0 - 1960.0) * 0.03));
    EXPECT_EQ(s.oilshare, 100 - s.coalshare - s.gasshare);

    struct clampcase {
        double coallower, gas;
        const char* out;
        double coal, gasshare, oil;
    };
    const std::vector<clampcase> cases = {
        {120.0, 0.0, "shoot fraccoal is wrong 120\n", 100.0, 0.0, 0.0},
        {-5.0, 0.0, "shoot fraccoal is wrong -5\n", 0.0, 0.0, 100.0},
        {50.0, 150.0, "shoot fracgas is wrong 150\nshoot fracoil is wrong -50\n", 50.0, 100.0, 0.0},
        {50.0, -2.5, "shoot fracgas is wrong -2.5\n", 50.0, 0.0, 50.0},
        {120.0, 30.0, "shoot fraccoal is wrong 120\nshoot fracoil is wrong -30\n", 100.0, 30.0,
         0.0},
    };
    for (const clampcase& c : cases) {
        p.coalq = 0.0;
        p.coallower = c.coallower;
        p.gashigh = c.gas;
        p.gaslow = c.gas;
        testing::internal::CaptureStdout();
        const DemandShares r = shares_at(p, 1950.0, std::cout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        EXPECT_EQ(r.coalshare, c.coal);
        EXPECT_EQ(r.gasshare, c.gasshare);
        EXPECT_EQ(r.oilshare, c.oil);
    }
}

TEST(DemandShares, ComponentPointsEveryStepInTheirOrder) {
    ModelParameters p = baseparams();
    p.demandtype = "components";
    p.kDD = 0.01;
    const DemandState d = rundemand(p, 1940.0, 3, 5.0);
    ASSERT_EQ(d.demandcoal.size(), 4u);
    ASSERT_EQ(d.demandgas.size(), 4u);
    ASSERT_EQ(d.demandoil.size(), 4u);
    ASSERT_EQ(d.demandall.size(), 4u);
    const DemandShares s = shares_at(p, 1943.0, std::cout);
    EXPECT_EQ(d.demandoil[3].year, 1943.0f);
    EXPECT_EQ(d.demandoil[3].rate,
              static_cast<float>(s.oilshare * d.oillevel * d.demandbase / 100));
    EXPECT_EQ(d.demandall[3].rate,
              d.demandcoal[3].rate + d.demandgas[3].rate + d.demandoil[3].rate);
}

TEST(DemandRecycling, LagGivesZerosThenEarlierSupply) {
    ModelParameters p = baseparams();
    p.recycling = {0.0, 3.0, 0.5, 0.5, 0.1, 1960.0};  // share 0.5 in every year
    DemandState d;
    start_demand(d, p, 1950.0, std::cout);
    const std::vector<double> produced = {10.0, 20.0, 30.0, 40.0, 50.0};
    for (std::size_t i = 0; i < produced.size(); ++i) {
        clear_supply_totals(d);
        d.totalsupply = produced[i];
        recycle(d, p, 1950.0 + static_cast<double>(i));
        d.supplyhistory.push_back(d.totalsupply);
    }
    ASSERT_EQ(d.recycled.size(), 5u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(d.recycled[i].rate, 0.0f);
    EXPECT_EQ(d.recycled[3].year, 1953.0f);
    EXPECT_EQ(d.recycled[3].rate, 5.0f);
    EXPECT_EQ(d.recycled[4].rate, 10.0f);
    EXPECT_EQ(d.supplyhistory[3], 45.0);
    EXPECT_EQ(d.supplyhistory[4], 60.0);

    std::vector<Series> results;
    append_demand_series(results, d, p, std::cout);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].key, "demandall+demandall+demandall+demandall+demandall+demandall");
    EXPECT_EQ(results[1].key, "recycle+recycle+recycle+recycle+recycle+recycle");
    EXPECT_EQ(results[1].points.size(), 5u);
}

TEST(DemandRecycling, ShareCurveAndRoundingToFloat) {
    ModelParameters p = baseparams();
    p.recycling = {0.0, 1.0, 0.1, 0.7, 0.05, 1980.0};
    DemandState d;
    start_demand(d, p, 1950.0, std::cout);
    d.supplyhistory = {3.3, 7.1};
    clear_supply_totals(d);
    d.totalsupply = 0.2;
    recycle(d, p, 1990.0);
    const double share = (0.7 + 0.1) / 2 + (0.7 - 0.1) / 2 * std::tanh((1990.0 - 1980.0) * 0.05);
    const float recycled = static_cast<float>(share * 7.1);
    ASSERT_EQ(d.recycled.size(), 1u);
    EXPECT_EQ(d.recycled[0].rate, recycled);
    EXPECT_EQ(d.totalsupply, 0.2 + static_cast<double>(recycled));
}

TEST(DemandRecycling, ZeroOrNegativeLagMeansNone) {
    for (double lag : {0.0, -2.0}) {
        ModelParameters p = baseparams();
        p.recycling = {0.0, lag, 0.5, 0.5, 0.1, 1960.0};
        const DemandState d0 = rundemand(p, 1950.0, 4, 10.0);
        EXPECT_TRUE(d0.recycled.empty()) << lag;
        for (double s : d0.supplyhistory)
            EXPECT_EQ(s, 10.0);
        DemandState d = d0;
        std::vector<Series> results;
        append_demand_series(results, d, p, std::cout);
        ASSERT_EQ(results.size(), 1u) << lag;
        EXPECT_EQ(results[0].points.size(), 5u);
    }
}

TEST(DemandSeries, ComponentsOrderAndKeys) {
    ModelParameters p = baseparams();
    p.demandtype = "components";
    p.recycling = {0.0, 2.0, 0.5, 0.5, 0.1, 1960.0};
    DemandState d = rundemand(p, 1950.0, 3, 10.0);
    std::vector<Series> results;
    append_demand_series(results, d, p, std::cout);
    ASSERT_EQ(results.size(), 5u);
    EXPECT_EQ(results[0].key, "demandall+demandall+demandall+demandall+demandall+demandall");
    EXPECT_EQ(results[1].key, "demandoil+demandoil+demandoil+demandoil+demandoil+demandoil");
    EXPECT_EQ(results[2].key, "demandgas+demandgas+demandgas+demandgas+demandgas+demandgas");
    EXPECT_EQ(results[3].key, "demandcoal+demandcoal+demandcoal+demandcoal+demandcoal+demandcoal");
    EXPECT_EQ(results[4].key, "recycle+recycle+recycle+recycle+recycle+recycle");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(results[i].points.size(), 4u);
    EXPECT_EQ(results[4].points.size(), 3u);
}

TEST(DemandUnknownType, EveryPointReportsAndDoesNothing) {
    ModelParameters p = baseparams();
    p.demandtype = "bogus";
    p.recycling = {0.0, 1.0, 0.5, 0.5, 0.1, 1960.0};
    testing::internal::CaptureStdout();
    DemandState d;
    start_demand(d, p, 1950.0, std::cout);
    step_demand(d, p, 1951.0, std::cout);
    clear_supply_totals(d);
    form_signals(d, p, std::cout);
    const ResourceSignals fs = signals_for(d, FuelKind::oil, false, std::cout);
    add_supply(d, FuelKind::oil, 3.0, false, std::cout);
    const ResourceSignals ms = signals_for(d, FuelKind::coal, true, std::cout);
    add_supply(d, FuelKind::coal, 3.0, true, std::cout);
    d.totalsupply = 5.0;
    recycle(d, p, 1950.0);
    d.supplyhistory.push_back(d.totalsupply);
    form_shortfalls(d, p, 1, std::cout);
    std::vector<Series> results;
    append_demand_series(results, d, p, std::cout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "yo what demand type 1 ?? bogus\n"
              "yo what demand type 2 ?? bogus\n"
              "yo what demand type 3 ?? bogus\n"
              "yo what demand type 4 ?? bogus\n"
              "yo what demand type 5 ?? bogus\n"
              "yo what demand type 6 ?? bogus\n"
              "yo what demand type 7 ?? bogus\n"
              "yo what demand type 8 ?? bogus\n"
              "yo what demand type 9 ?? bogus\n");
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(d.demandall.empty());
    EXPECT_EQ(d.totalsupply, 5.0);
    EXPECT_EQ(d.shortfall, 0.0);
    EXPECT_EQ(fs.growthsignal, 0.0);
    EXPECT_EQ(ms.upgradeexcess, 0.0);
    // the levels still move with the demand curve's year
    EXPECT_EQ(d.demandlevel, 2.0);
    EXPECT_EQ(d.demandbase, demandbase(p, 1951.0));
    // recycling does not depend on the mode
    EXPECT_EQ(d.recycled.size(), 1u);
}

}  // namespace
}  // namespace depletion
