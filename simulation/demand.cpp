#include "simulation/demand.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace depletion {

namespace {

double recycling_element(const ModelParameters& p, std::size_t i) {
    return i < p.recycling.size() ? p.recycling[i] : 0.0;
}

void append_demand_point(DemandState& d, double year) {
    d.demand_points.push_back({static_cast<float>(year), static_cast<float>(d.level * d.curve)});
}

}  // namespace

double demand_curve(const ModelParameters& p, double year) {
    return p.demandlower + (p.demandupper - p.demandlower) /
                               std::pow(1 + p.demandq * std::exp(-p.demandrate * p.demandnu *
                                                                 (year - p.demandmidyear)),
                                        1 / p.demandnu);
}

double next_level(double level, double shortfall, double kDD, double k1, double maxdemand) {
    const double next = (std::exp(kDD) - k1 * shortfall) * level;
    if (next > maxdemand) {
        // Held near the ceiling once there; the shortfall still moves it.
        if (level > maxdemand)
            return level - level * k1 * shortfall;
        return maxdemand - level * k1 * shortfall;
    }
    return next > 0 ? next : 0.0;
}

double dead_banded(double shortfall, double whendisc) {
    if (shortfall > 0)
        return shortfall - whendisc > 0 ? shortfall - whendisc : 0.0;
    return shortfall + whendisc < 0 ? shortfall + whendisc : 0.0;
}

double excess_over(double shortfall, double shortfallfloor) {
    return shortfall - shortfallfloor > 0 ? shortfall - shortfallfloor : 0.0;
}

double recycle_lag_of(const ModelParameters& p) {
    const double lag = recycling_element(p, 1);
    return lag < 0 ? 0.0 : lag;
}

void start_demand(DemandState& d, const ModelParameters& p, double first_year) {
    d.level = p.initdemand;
    d.shortfall = 0.0;
    d.curve = demand_curve(p, first_year);
    append_demand_point(d, first_year);
}

void step_demand(DemandState& d, const ModelParameters& p, double year) {
    d.curve = demand_curve(p, year);
    d.level = next_level(d.level, d.shortfall, p.kDD, p.k1, p.maxdemand);
    append_demand_point(d, year);
}

void start_supply(DemandState& d, const ModelParameters& p) {
    d.total_supply = 0.0;
    d.signals = {d.shortfall, dead_banded(d.shortfall, p.whendisc),
                 excess_over(d.shortfall, p.shortfallfloor)};
}

void recycle(DemandState& d, const ModelParameters& p, double year) {
    const double lag = recycle_lag_of(p);
    const double finished = static_cast<double>(d.supply_history.size());
    if (finished >= lag) {
        if (lag != 0) {
            // The finished step lag years back: trunc(finished - lag). A lag
            // between 0 and 1 reads the last finished step, as a lag of 1
            // does; finished - lag itself rounds to finished (no finished
            // step) once the lag is below half the spacing of doubles there,
            // as 1e-16 is at 2.
            const double back = std::min(std::trunc(finished - lag), finished - 1.0);
            const double base = d.supply_history[static_cast<std::size_t>(back)];
            const double low = recycling_element(p, 2);
            const double high = recycling_element(p, 3);
            const double rate = recycling_element(p, 4);
            const double mid = recycling_element(p, 5);
            const double share =
                (high + low) / 2 + (high - low) / 2 * std::tanh((year - mid) * rate);
            const float recycled = static_cast<float>(share * base);
            d.total_supply += recycled;
            d.recycled_points.push_back({static_cast<float>(year), recycled});
        }
    } else {
        d.recycled_points.push_back({static_cast<float>(year), 0.0f});
    }
}

void form_shortfall(DemandState& d, const ModelParameters& p, int year_count) {
    d.supply_history.push_back(d.total_supply);
    if (d.total_supply > 0) {
        d.shortfall = (d.level * d.curve - d.total_supply) / d.total_supply;
        if (p.warmupyears >= year_count)
            d.shortfall = 0.0;
    }
}

void append_demand_series(std::vector<Series>& results, DemandState& d, const ModelParameters& p) {
    results.push_back({std::move(d.demand_points), kDemandKey});
    if (recycle_lag_of(p) != 0)
        results.push_back({std::move(d.recycled_points), kRecycleKey});
}

}  // namespace depletion
