/*
 * Turns the supply of one step into the demand of the next through a single shared DemandState.
 * step_demand moves the level with the shortfall left by the step before, start_supply freezes
 * that shortfall into signals and zeroes total_supply, recycle adds to the supply, and
 * form_shortfall closes the step by storing the supply and replacing the shortfall. The order
 * matters because form_shortfall overwrites what the first two read. start_demand has to come
 * before them, append_demand_series after the last step.
 */
#include "simulation/demand.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace depletion {

namespace {

// A read past the end gives 0, so a vector too short to hold element 1 means lag 0 and no
// recycling.
double recycling_element(const ModelParameters& params, std::size_t i) {
    return i < params.recycling.size() ? params.recycling[i] : 0.0;
}

void append_demand_point(DemandState& demand, double year) {
    demand.demand_points.push_back(
        {static_cast<float>(year), static_cast<float>(demand.level * demand.curve)});
}

}  // namespace

// With demandlower 0, demandupper 100, demandq 1 and demandnu 1 the divisor is 2 at demandmidyear,
// which gives 50.
double demand_curve(const ModelParameters& params, double year) {
    return params.demandlower +
           (params.demandupper - params.demandlower) /
               std::pow(1 + params.demandq * std::exp(-params.demandrate * params.demandnu *
                                                      (year - params.demandmidyear)),
                        1 / params.demandnu);
}

double next_level(double level, double shortfall, double kDD, double k1, double maxdemand) {
    // At level 100, kDD 0, k1 0.1 and shortfall 0.2 the factor is 0.98 and the level falls to 98.
    const double next = (std::exp(kDD) - k1 * shortfall) * level;
    if (next > maxdemand) {
        // Held near the ceiling once there; the shortfall still moves it.
        if (level > maxdemand)
            return level - level * k1 * shortfall;
        // A negative shortfall carries the result past maxdemand: level 99, maxdemand 100, kDD 0,
        // k1 0.1 and shortfall -0.2 give 101.98. That is how a level above the ceiling arises.
        return maxdemand - level * k1 * shortfall;
    }
    // A large shortfall can turn the factor negative; the level then stops at 0.
    return next > 0 ? next : 0.0;
}

// With whendisc 0.05 a shortfall of 0.08 gives 0.03, 0.03 gives 0 and -0.08 gives -0.03.
double dead_banded(double shortfall, double whendisc) {
    if (shortfall > 0)
        return shortfall - whendisc > 0 ? shortfall - whendisc : 0.0;
    return shortfall + whendisc < 0 ? shortfall + whendisc : 0.0;
}

double excess_over(double shortfall, double shortfallfloor) {
    return shortfall - shortfallfloor > 0 ? shortfall - shortfallfloor : 0.0;
}

double recycle_lag_of(const ModelParameters& params) {
    const double lag = recycling_element(params, 1);
    return lag < 0 ? 0.0 : lag;
}

void start_demand(DemandState& demand, const ModelParameters& params, double first_year) {
    demand.level = params.initdemand;
    demand.shortfall = 0.0;
    demand.curve = demand_curve(params, first_year);
    append_demand_point(demand, first_year);
}

void step_demand(DemandState& demand, const ModelParameters& params, double year) {
    demand.curve = demand_curve(params, year);
    demand.level =
        next_level(demand.level, demand.shortfall, params.kDD, params.k1, params.maxdemand);
    // The point is the product of level and curve, so it is taken after both have moved to the new
    // year.
    append_demand_point(demand, year);
}

void start_supply(DemandState& demand, const ModelParameters& params) {
    demand.total_supply = 0.0;
    demand.signals = {demand.shortfall, dead_banded(demand.shortfall, params.whendisc),
                      excess_over(demand.shortfall, params.shortfallfloor)};
}

void recycle(DemandState& demand, const ModelParameters& params, double year) {
    const double lag = recycle_lag_of(params);
    const double finished = static_cast<double>(demand.supply_history.size());
    // With 5 finished steps and lag 3 the base is element 2, three steps before the current one.
    // Until lag steps are finished there is no base, and a zero point keeps the series free of
    // gaps.
    if (finished >= lag) {
        if (lag != 0) {
            // The finished step lag years back: trunc(finished - lag). A lag
            // between 0 and 1 reads the last finished step, as a lag of 1
            // does; finished - lag itself rounds to finished (no finished
            // step) once the lag is below half the spacing of doubles there,
            // as 1e-16 is at 2.
            const double back = std::min(std::trunc(finished - lag), finished - 1.0);
            const double base = demand.supply_history[static_cast<std::size_t>(back)];
            const double low = recycling_element(params, 2);
            const double high = recycling_element(params, 3);
            const double rate = recycling_element(params, 4);
            const double mid = recycling_element(params, 5);
            const double share =
                (high + low) / 2 + (high - low) / 2 * std::tanh((year - mid) * rate);
            // Rounded before it is added, so the supply and the recorded point hold the same
            // amount.
            const float recycled = static_cast<float>(share * base);
            demand.total_supply += recycled;
            demand.recycled_points.push_back({static_cast<float>(year), recycled});
        }
    } else {
        demand.recycled_points.push_back({static_cast<float>(year), 0.0f});
    }
}

void form_shortfall(DemandState& demand, const ModelParameters& params, int year_count) {
    // Stored even when it is 0, because recycle finds a step by its position in the history.
    demand.supply_history.push_back(demand.total_supply);
    // Without supply the division has no meaning, so the shortfall of the step before stays in
    // force.
    if (demand.total_supply > 0) {
        demand.shortfall =
            (demand.level * demand.curve - demand.total_supply) / demand.total_supply;
        if (params.warmupyears >= year_count)
            demand.shortfall = 0.0;
    }
}

void append_demand_series(std::vector<Series>& results, DemandState& demand,
                          const ModelParameters& params) {
    // The points are moved out, so this can be done once, after the last step.
    results.push_back({std::move(demand.demand_points), kDemandKey});
    if (recycle_lag_of(params) != 0)
        results.push_back({std::move(demand.recycled_points), kRecycleKey});
}

}  // namespace depletion
