#pragma once
// The demand side of the simulation: a generalised logistic demand curve,
// demand levels that react to the shortfall of supply, the optional split of
// demand into coal, gas and oil, recycling, and the signals that tell the
// resource models how far supply lags behind demand.

#include <ostream>
#include <string>
#include <vector>

#include "simulation/completemodel.h"

namespace depletion {

// "all": one demand for every resource; "components": oil, gas and coal
// demands whose sum is the total; anything else is reported wherever the
// mode matters and does no demand work there.
enum class DemandMode { all, components, unknown };
DemandMode demand_mode_of(const std::string& demandtype);

// The fuel type of a resource, as far as the demand split is concerned.
enum class FuelKind { oil, gas, coal, other };
FuelKind fuel_kind_of(const std::string& fueltype);

struct ShortfallSignals {
    double disc = 0.0;    // shortfall with the dead band of whendisc taken out
    double excess = 0.0;  // shortfall above shortfallfloor, else 0
};

// What one resource hands on to its model in a step.
struct ResourceSignals {
    double growthsignal = 0.0;
    double discsignal = 0.0;
    double upgradeexcess = 0.0;
};

struct DemandShares {  // percent of total demand
    double coalshare = 0.0;
    double gasshare = 0.0;
    double oilshare = 0.0;
};

// Everything the demand side keeps during one run.
struct DemandState {
    DemandMode mode = DemandMode::all;
    std::string demandtype;  // as given, for the messages
    double kDD = 0.0;        // working growth exponent; a changer may replace it

    double demandbase = 0.0;
    double demandlevel = 0.0;
    double oillevel = 0.0;
    double gaslevel = 0.0;
    double coallevel = 0.0;
    double shortfall = 0.0;
    double oilshortfall = 0.0;
    double gasshortfall = 0.0;
    double coalshortfall = 0.0;
    double coalshare = 0.0;
    double gasshare = 0.0;
    double oilshare = 0.0;

    // signals of the current step, formed from the previous step's shortfalls
    ShortfallSignals allsignals;
    ShortfallSignals oilsignals;
    ShortfallSignals gassignals;
    ShortfallSignals coalsignals;

    // supply of the current step
    double totalsupply = 0.0;
    double oilsupply = 0.0;
    double gassupply = 0.0;
    double coalsupply = 0.0;
    std::vector<double> supplyhistory;  // totalsupply of every finished step

    std::vector<SeriesPoint> demandall;
    std::vector<SeriesPoint> demandoil;
    std::vector<SeriesPoint> demandgas;
    std::vector<SeriesPoint> demandcoal;
    std::vector<SeriesPoint> recycled;
};

inline const char* const kDemandKey = "demandall+demandall+demandall+demandall+demandall+demandall";
inline const char* const kOilDemandKey =
    "demandoil+demandoil+demandoil+demandoil+demandoil+demandoil";
inline const char* const kGasDemandKey =
    "demandgas+demandgas+demandgas+demandgas+demandgas+demandgas";
inline const char* const kCoalDemandKey =
    "demandcoal+demandcoal+demandcoal+demandcoal+demandcoal+demandcoal";
inline const char* const kRecycleKey = "recycle+recycle+recycle+recycle+recycle+recycle";

// The demand curve in year T.
double demandbase(const ModelParameters& p, double T);

// Coal, gas and oil shares in year T; a share outside 0..100 is reported
// and clamped.
DemandShares shares_at(const ModelParameters& p, double T, std::ostream& messages);

// One level's yearly update with its own shortfall s.
double next_level(double L, double s, double kDD, double k1, double maxdemand);

double dead_banded(double s, double whendisc);
double excess_over(double s, double shortfallfloor);

// The recycling lag in years; a negative lag is taken as no recycling.
double recycle_lag_of(const ModelParameters& p);

// Levels, shortfalls and demand curve of the first year, and its demand points.
void start_demand(DemandState& d, const ModelParameters& p, double firstyear,
                  std::ostream& messages);
// The demand points of year T in the current mode.
void append_demand_points(DemandState& d, double T, const ModelParameters& p,
                          std::ostream& messages);
// Demand curve, levels and demand points of the demand year T.
void step_demand(DemandState& d, const ModelParameters& p, double T, std::ostream& messages);
// totalsupply and the three fuel supplies := 0.
void clear_supply_totals(DemandState& d);
// The step's signals from the previous step's shortfalls.
void form_signals(DemandState& d, const ModelParameters& p, std::ostream& messages);
// A resource's signals by its fuel type. ismine picks the message number.
ResourceSignals signals_for(const DemandState& d, FuelKind fuel, bool ismine,
                            std::ostream& messages);
// Adds a resource's production of the step to the totals of the mode.
void add_supply(DemandState& d, FuelKind fuel, double yearprod, bool ismine,
                std::ostream& messages);
// Recycled material of simyear, from the supply of recyclelag steps earlier.
void recycle(DemandState& d, const ModelParameters& p, double simyear);
// The shortfalls of the step, counted as 0 during the warm-up.
void form_shortfalls(DemandState& d, const ModelParameters& p, int year_count,
                     std::ostream& messages);
// Appends the demand series and the recycling series to the results.
void append_demand_series(std::vector<Series>& results, DemandState& d, const ModelParameters& p,
                          std::ostream& messages);

}  // namespace depletion
