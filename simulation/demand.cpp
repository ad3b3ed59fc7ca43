#include "simulation/demand.h"

#include <cmath>
#include <cstddef>
#include <iostream>
#include <utility>

namespace depletion {

namespace {

void unknowntype(const DemandState& d, int point, std::ostream& messages) {
    messages << "yo what demand type " << point << " ?? " << d.demandtype << '\n';
}

// A share in percent must lie in 0..100; outside it is reported and clamped.
double clampshare(double share, const char* message, std::ostream& messages) {
    if (share > 100 || share < 0) {
        messages << message << share << '\n';
        share = share > 100 ? 100.0 : 0.0;
    }
    return share;
}

double recyclingelement(const ModelParameters& p, std::size_t i) {
    return i < p.recycling.size() ? p.recycling[i] : 0.0;
}

ShortfallSignals signalsof(double s, const ModelParameters& p) {
    return ShortfallSignals{dead_banded(s, p.whendisc), excess_over(s, p.shortfallfloor)};
}

// (demand of the component - its supply) / its supply, when there is supply.
void componentshortfall(double& s, double share, double level, double base, double supply,
                        double warmupyears, int year_count) {
    if (supply > 0) {
        s = (share * level * base / 100 - supply) / supply;
        if (warmupyears >= year_count)
            s = 0.0;
    }
}

}  // namespace

DemandMode demand_mode_of(const std::string& demandtype) {
    if (demandtype == "all")
        return DemandMode::all;
    if (demandtype == "components")
        return DemandMode::components;
    return DemandMode::unknown;
}

FuelKind fuel_kind_of(const std::string& fueltype) {
    if (fueltype == "Oil")
        return FuelKind::oil;
    if (fueltype == "Gas")
        return FuelKind::gas;
    if (fueltype == "Coal")
        return FuelKind::coal;
    return FuelKind::other;
}

double demandbase(const ModelParameters& p, double T) {
    return p.demandlower + (p.demandupper - p.demandlower) /
                               std::pow(1 + p.demandq * std::exp(-p.demandrate * p.demandnu *
                                                                 (T - p.demandmidyear)),
                                        1 / p.demandnu);
}

DemandShares shares_at(const ModelParameters& p, double T, std::ostream& messages) {
    DemandShares s;
    s.coalshare = p.coalupper -
                  (p.coalupper - p.coallower) /
                      std::pow(1 + p.coalq * std::exp(-p.coalrate * p.coalnu * (T - p.coalmidyear)),
                               1 / p.coalnu);
    s.coalshare = clampshare(s.coalshare, "shoot fraccoal is wrong ", messages);
    s.gasshare = (p.gashigh + p.gaslow) / 2 +
                 (p.gashigh - p.gaslow) / 2 * std::tanh((T - p.gasmidyear) * p.gasrate);
    s.gasshare = clampshare(s.gasshare, "shoot fracgas is wrong ", messages);
    s.oilshare = 100 - s.coalshare - s.gasshare;
    s.oilshare = clampshare(s.oilshare, "shoot fracoil is wrong ", messages);
    return s;
}

double next_level(double L, double s, double kDD, double k1, double maxdemand) {
    const double C = (std::exp(kDD) - k1 * s) * L;
    if (C > maxdemand) {
        // Held near the ceiling once there; the shortfall still moves it.
        if (L > maxdemand)
            return L - L * k1 * s;
        return maxdemand - L * k1 * s;
    }
    return C > 0 ? C : 0.0;
}

double dead_banded(double s, double whendisc) {
    if (s > 0)
        return s - whendisc > 0 ? s - whendisc : 0.0;
    return s + whendisc < 0 ? s + whendisc : 0.0;
}

double excess_over(double s, double shortfallfloor) {
    return s - shortfallfloor > 0 ? s - shortfallfloor : 0.0;
}

double recycle_lag_of(const ModelParameters& p) {
    const double lag = recyclingelement(p, 1);
    return lag < 0 ? 0.0 : lag;
}

void append_demand_points(DemandState& d, double T, const ModelParameters& p,
                          std::ostream& messages) {
    const float year = static_cast<float>(T);
    switch (d.mode) {
        case DemandMode::all:
            d.demandall.push_back({year, static_cast<float>(d.demandlevel * d.demandbase)});
            break;
        case DemandMode::components: {
            const DemandShares s = shares_at(p, T, messages);
            d.coalshare = s.coalshare;
            d.gasshare = s.gasshare;
            d.oilshare = s.oilshare;
            const float coal = static_cast<float>(d.coalshare * d.coallevel * d.demandbase / 100);
            const float gas = static_cast<float>(d.gasshare * d.gaslevel * d.demandbase / 100);
            const float oil = static_cast<float>(d.oilshare * d.oillevel * d.demandbase / 100);
            d.demandcoal.push_back({year, coal});
            d.demandgas.push_back({year, gas});
            d.demandoil.push_back({year, oil});
            // The total is the sum of the three points as they were stored.
            d.demandall.push_back({year, coal + gas + oil});
            break;
        }
        case DemandMode::unknown:
            break;
    }
}

void start_demand(DemandState& d, const ModelParameters& p, double firstyear,
                  std::ostream& messages) {
    d.mode = demand_mode_of(p.demandtype);
    d.demandtype = p.demandtype;
    d.kDD = p.kDD;
    d.demandlevel = p.initdemand;
    d.oillevel = p.initdemand;
    d.gaslevel = p.initdemand;
    d.coallevel = p.initdemand;
    d.shortfall = 0.0;
    d.oilshortfall = 0.0;
    d.gasshortfall = 0.0;
    d.coalshortfall = 0.0;
    d.demandbase = demandbase(p, firstyear);
    if (d.mode == DemandMode::unknown) {
        unknowntype(d, 1, messages);
        return;
    }
    append_demand_points(d, firstyear, p, messages);
}

void step_demand(DemandState& d, const ModelParameters& p, double T, std::ostream& messages) {
    d.demandbase = demandbase(p, T);
    d.demandlevel = next_level(d.demandlevel, d.shortfall, d.kDD, p.k1, p.maxdemand);
    d.oillevel = next_level(d.oillevel, d.oilshortfall, d.kDD, p.k1, p.maxdemand);
    d.gaslevel = next_level(d.gaslevel, d.gasshortfall, d.kDD, p.k1, p.maxdemand);
    d.coallevel = next_level(d.coallevel, d.coalshortfall, d.kDD, p.k1, p.maxdemand);
    if (d.mode == DemandMode::unknown) {
        unknowntype(d, 2, messages);
        return;
    }
    append_demand_points(d, T, p, messages);
}

void clear_supply_totals(DemandState& d) {
    d.totalsupply = 0.0;
    d.oilsupply = 0.0;
    d.gassupply = 0.0;
    d.coalsupply = 0.0;
}

void form_signals(DemandState& d, const ModelParameters& p, std::ostream& messages) {
    switch (d.mode) {
        case DemandMode::all:
            d.allsignals = signalsof(d.shortfall, p);
            break;
        case DemandMode::components:
            d.oilsignals = signalsof(d.oilshortfall, p);
            d.gassignals = signalsof(d.gasshortfall, p);
            d.coalsignals = signalsof(d.coalshortfall, p);
            break;
        case DemandMode::unknown:
            unknowntype(d, 3, messages);
            break;
    }
}

ResourceSignals signals_for(const DemandState& d, FuelKind fuel, bool ismine,
                            std::ostream& messages) {
    switch (d.mode) {
        case DemandMode::all:
            return {d.shortfall, d.allsignals.disc, d.allsignals.excess};
        case DemandMode::components:
            switch (fuel) {
                case FuelKind::oil:
                    return {d.oilshortfall, d.oilsignals.disc, d.oilsignals.excess};
                case FuelKind::gas:
                    return {d.gasshortfall, d.gassignals.disc, d.gassignals.excess};
                case FuelKind::coal:
                    return {d.coalshortfall, d.coalsignals.disc, d.coalsignals.excess};
                case FuelKind::other:
                    break;  // no demand of its own: no signals
            }
            return {};
        case DemandMode::unknown:
            unknowntype(d, ismine ? 6 : 4, messages);
            return {};
    }
    return {};
}

void add_supply(DemandState& d, FuelKind fuel, double yearprod, bool ismine,
                std::ostream& messages) {
    switch (d.mode) {
        case DemandMode::all:
            d.totalsupply += yearprod;
            break;
        case DemandMode::components:
            switch (fuel) {
                case FuelKind::oil:
                    d.oilsupply += yearprod;
                    break;
                case FuelKind::gas:
                    d.gassupply += yearprod;
                    break;
                case FuelKind::coal:
                    d.coalsupply += yearprod;
                    break;
                case FuelKind::other:
                    break;
            }
            // Only mine production also enters the total in this mode.
            if (ismine)
                d.totalsupply += yearprod;
            break;
        case DemandMode::unknown:
            unknowntype(d, ismine ? 7 : 5, messages);
            break;
    }
}

void recycle(DemandState& d, const ModelParameters& p, double simyear) {
    const double lag = recycle_lag_of(p);
    const double n = static_cast<double>(d.supplyhistory.size());
    if (n >= lag) {
        if (lag != 0) {
            const double base = d.supplyhistory[static_cast<std::size_t>(n - lag)];
            const double low = recyclingelement(p, 2);
            const double high = recyclingelement(p, 3);
            const double rate = recyclingelement(p, 4);
            const double mid = recyclingelement(p, 5);
            const double share =
                (high + low) / 2 + (high - low) / 2 * std::tanh((simyear - mid) * rate);
            const float recycled = static_cast<float>(share * base);
            d.totalsupply += recycled;
            d.recycled.push_back({static_cast<float>(simyear), recycled});
        }
    } else {
        d.recycled.push_back({static_cast<float>(simyear), 0.0f});
    }
}

void form_shortfalls(DemandState& d, const ModelParameters& p, int year_count,
                     std::ostream& messages) {
    if (d.mode == DemandMode::unknown) {
        unknowntype(d, 8, messages);
        return;
    }
    if (d.totalsupply > 0) {
        d.shortfall = (d.demandlevel * d.demandbase - d.totalsupply) / d.totalsupply;
        if (p.warmupyears >= year_count)
            d.shortfall = 0.0;
    }
    if (d.mode == DemandMode::components) {
        componentshortfall(d.oilshortfall, d.oilshare, d.oillevel, d.demandbase, d.oilsupply,
                           p.warmupyears, year_count);
        componentshortfall(d.gasshortfall, d.gasshare, d.gaslevel, d.demandbase, d.gassupply,
                           p.warmupyears, year_count);
        componentshortfall(d.coalshortfall, d.coalshare, d.coallevel, d.demandbase, d.coalsupply,
                           p.warmupyears, year_count);
    }
}

void append_demand_series(std::vector<Series>& results, DemandState& d, const ModelParameters& p,
                          std::ostream& messages) {
    if (d.mode == DemandMode::unknown) {
        unknowntype(d, 9, messages);
        return;
    }
    results.push_back({std::move(d.demandall), kDemandKey});
    if (d.mode == DemandMode::components) {
        results.push_back({std::move(d.demandoil), kOilDemandKey});
        results.push_back({std::move(d.demandgas), kGasDemandKey});
        results.push_back({std::move(d.demandcoal), kCoalDemandKey});
    }
    if (recycle_lag_of(p) != 0)
        results.push_back({std::move(d.recycled), kRecycleKey});
}

}  // namespace depletion
