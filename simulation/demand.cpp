#include "simulation/demand.h"

#include <cmath>
#include <cstddef>
#include <iostream>
#include <utility>

namespace depletion {

namespace {

void unknowntype(const demandstate& d, int point) {
    std::cout << "yo what demand type " << point << " ?? " << d.demandtype << '\n';
}

// A share in percent must lie in 0..100; outside it is reported and clamped.
double clampshare(double share, const char* message) {
    if (share > 100 || share < 0) {
        std::cout << message << share << '\n';
        share = share > 100 ? 100.0 : 0.0;
    }
    return share;
}

double recyclingelement(const modelparams& p, std::size_t i) {
    return i < p.recycling.size() ? p.recycling[i] : 0.0;
}

signalpair signalsof(double s, const modelparams& p) {
    return signalpair{deadbanded(s, p.whendisc), excessover(s, p.shortfallfloor)};
}

// (demand of the component - its supply) / its supply, when there is supply.
void componentshortfall(double& s, double share, double level, double base, double supply,
                        double warmupyears, int yearcount) {
    if (supply > 0) {
        s = (share * level * base / 100 - supply) / supply;
        if (warmupyears >= yearcount)
            s = 0.0;
    }
}

}  // namespace

demandmode demandmodeof(const std::string& demandtype) {
    if (demandtype == "all")
        return demandmode::all;
    if (demandtype == "components")
        return demandmode::components;
    return demandmode::unknown;
}

fuelkind fuelkindof(const std::string& fueltype) {
    if (fueltype == "Oil")
        return fuelkind::oil;
    if (fueltype == "Gas")
        return fuelkind::gas;
    if (fueltype == "Coal")
        return fuelkind::coal;
    return fuelkind::other;
}

double demandbase(const modelparams& p, double T) {
    return p.demandlower + (p.demandupper - p.demandlower) /
                               std::pow(1 + p.demandq * std::exp(-p.demandrate * p.demandnu *
                                                                 (T - p.demandmidyear)),
                                        1 / p.demandnu);
}

demandshares sharesat(const modelparams& p, double T) {
    demandshares s;
    s.coalshare = p.coalupper -
                  (p.coalupper - p.coallower) /
                      std::pow(1 + p.coalq * std::exp(-p.coalrate * p.coalnu * (T - p.coalmidyear)),
                               1 / p.coalnu);
    s.coalshare = clampshare(s.coalshare, "shoot fraccoal is wrong ");
    s.gasshare = (p.gashigh + p.gaslow) / 2 +
                 (p.gashigh - p.gaslow) / 2 * std::tanh((T - p.gasmidyear) * p.gasrate);
    s.gasshare = clampshare(s.gasshare, "shoot fracgas is wrong ");
    s.oilshare = 100 - s.coalshare - s.gasshare;
    s.oilshare = clampshare(s.oilshare, "shoot fracoil is wrong ");
    return s;
}

double nextlevel(double L, double s, double kDD, double k1, double maxdemand) {
    const double C = (std::exp(kDD) - k1 * s) * L;
    if (C > maxdemand) {
        // Held near the ceiling once there; the shortfall still moves it.
        if (L > maxdemand)
            return L - L * k1 * s;
        return maxdemand - L * k1 * s;
    }
    return C > 0 ? C : 0.0;
}

double deadbanded(double s, double whendisc) {
    if (s > 0)
        return s - whendisc > 0 ? s - whendisc : 0.0;
    return s + whendisc < 0 ? s + whendisc : 0.0;
}

double excessover(double s, double shortfallfloor) {
    return s - shortfallfloor > 0 ? s - shortfallfloor : 0.0;
}

double recyclelagof(const modelparams& p) {
    const double lag = recyclingelement(p, 1);
    return lag < 0 ? 0.0 : lag;
}

void demandpoints(demandstate& d, double T, const modelparams& p) {
    const float year = static_cast<float>(T);
    switch (d.mode) {
        case demandmode::all:
            d.demandall.push_back({year, static_cast<float>(d.demandlevel * d.demandbase)});
            break;
        case demandmode::components: {
            const demandshares s = sharesat(p, T);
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
        case demandmode::unknown:
            break;
    }
}

void demandstart(demandstate& d, const modelparams& p, double firstyear) {
    d.mode = demandmodeof(p.demandtype);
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
    if (d.mode == demandmode::unknown) {
        unknowntype(d, 1);
        return;
    }
    demandpoints(d, firstyear, p);
}

void stepdemand(demandstate& d, const modelparams& p, double T) {
    d.demandbase = demandbase(p, T);
    d.demandlevel = nextlevel(d.demandlevel, d.shortfall, d.kDD, p.k1, p.maxdemand);
    d.oillevel = nextlevel(d.oillevel, d.oilshortfall, d.kDD, p.k1, p.maxdemand);
    d.gaslevel = nextlevel(d.gaslevel, d.gasshortfall, d.kDD, p.k1, p.maxdemand);
    d.coallevel = nextlevel(d.coallevel, d.coalshortfall, d.kDD, p.k1, p.maxdemand);
    if (d.mode == demandmode::unknown) {
        unknowntype(d, 2);
        return;
    }
    demandpoints(d, T, p);
}

void cleartotals(demandstate& d) {
    d.totalsupply = 0.0;
    d.oilsupply = 0.0;
    d.gassupply = 0.0;
    d.coalsupply = 0.0;
}

void formsignals(demandstate& d, const modelparams& p) {
    switch (d.mode) {
        case demandmode::all:
            d.allsignals = signalsof(d.shortfall, p);
            break;
        case demandmode::components:
            d.oilsignals = signalsof(d.oilshortfall, p);
            d.gassignals = signalsof(d.gasshortfall, p);
            d.coalsignals = signalsof(d.coalshortfall, p);
            break;
        case demandmode::unknown:
            unknowntype(d, 3);
            break;
    }
}

resourcesignals signalsfor(const demandstate& d, fuelkind fuel, bool ismine) {
    switch (d.mode) {
        case demandmode::all:
            return {d.shortfall, d.allsignals.disc, d.allsignals.excess};
        case demandmode::components:
            switch (fuel) {
                case fuelkind::oil:
                    return {d.oilshortfall, d.oilsignals.disc, d.oilsignals.excess};
                case fuelkind::gas:
                    return {d.gasshortfall, d.gassignals.disc, d.gassignals.excess};
                case fuelkind::coal:
                    return {d.coalshortfall, d.coalsignals.disc, d.coalsignals.excess};
                case fuelkind::other:
                    break;  // no demand of its own: no signals
            }
            return {};
        case demandmode::unknown:
            unknowntype(d, ismine ? 6 : 4);
            return {};
    }
    return {};
}

void addsupply(demandstate& d, fuelkind fuel, double yearprod, bool ismine) {
    switch (d.mode) {
        case demandmode::all:
            d.totalsupply += yearprod;
            break;
        case demandmode::components:
            switch (fuel) {
                case fuelkind::oil:
                    d.oilsupply += yearprod;
                    break;
                case fuelkind::gas:
                    d.gassupply += yearprod;
                    break;
                case fuelkind::coal:
                    d.coalsupply += yearprod;
                    break;
                case fuelkind::other:
                    break;
            }
            // Only mine production also enters the total in this mode.
            if (ismine)
                d.totalsupply += yearprod;
            break;
        case demandmode::unknown:
            unknowntype(d, ismine ? 7 : 5);
            break;
    }
}

void recycle(demandstate& d, const modelparams& p, double simyear) {
    const double lag = recyclelagof(p);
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

void formshortfalls(demandstate& d, const modelparams& p, int yearcount) {
    if (d.mode == demandmode::unknown) {
        unknowntype(d, 8);
        return;
    }
    if (d.totalsupply > 0) {
        d.shortfall = (d.demandlevel * d.demandbase - d.totalsupply) / d.totalsupply;
        if (p.warmupyears >= yearcount)
            d.shortfall = 0.0;
    }
    if (d.mode == demandmode::components) {
        componentshortfall(d.oilshortfall, d.oilshare, d.oillevel, d.demandbase, d.oilsupply,
                           p.warmupyears, yearcount);
        componentshortfall(d.gasshortfall, d.gasshare, d.gaslevel, d.demandbase, d.gassupply,
                           p.warmupyears, yearcount);
        componentshortfall(d.coalshortfall, d.coalshare, d.coallevel, d.demandbase, d.coalsupply,
                           p.warmupyears, yearcount);
    }
}

void appenddemandseries(std::vector<returningdata>& results, demandstate& d, const modelparams& p) {
    if (d.mode == demandmode::unknown) {
        unknowntype(d, 9);
        return;
    }
    results.push_back({std::move(d.demandall), demandallkey});
    if (d.mode == demandmode::components) {
        results.push_back({std::move(d.demandoil), demandoilkey});
        results.push_back({std::move(d.demandgas), demandgaskey});
        results.push_back({std::move(d.demandcoal), demandcoalkey});
    }
    if (recyclelagof(p) != 0)
        results.push_back({std::move(d.recycled), recyclekey});
}

}  // namespace depletion
