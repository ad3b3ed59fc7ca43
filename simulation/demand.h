#pragma once
// The demand side of the simulation: a generalised logistic demand curve, a
// demand level that reacts to the shortfall of supply, recycling, and the
// signals that tell the resource models how far supply lags behind demand.

#include <vector>

#include "simulation/model_parameters.h"
#include "simulation/series.h"

namespace depletion {

// What every resource hands on to its model in a step, formed from the
// shortfall of the step before.
struct DemandSignals {
    double growth = 0.0;     // the shortfall itself
    double discovery = 0.0;  // the shortfall with the dead band of whendisc taken out
    double upgrade = 0.0;    // the shortfall above shortfallfloor, else 0
};

// Everything the demand side keeps during one run.
struct DemandState {
    double curve = 0.0;      // the demand curve in the demand year
    double level = 0.0;      // the demand level, moved by the shortfall
    double shortfall = 0.0;  // (demand - supply) / supply of the last finished step
    DemandSignals signals;   // of the current step

    double total_supply = 0.0;           // of the current step, recycling included
    std::vector<double> supply_history;  // total_supply of every finished step

    std::vector<SeriesPoint> demand_points;    // level x curve, one per demand year
    std::vector<SeriesPoint> recycled_points;  // one per step while recycling is on
};

inline const char* const kDemandKey = "demandall+demandall+demandall+demandall+demandall+demandall";
inline const char* const kRecycleKey = "recycle+recycle+recycle+recycle+recycle+recycle";

// The demand curve in a year.
double demand_curve(const ModelParameters& params, double year);

// The level's yearly update with the shortfall of the step before.
double next_level(double level, double shortfall, double kDD, double k1, double maxdemand);

double dead_banded(double shortfall, double whendisc);
double excess_over(double shortfall, double shortfallfloor);

// The recycling lag in years; a negative lag is taken as no recycling.
double recycle_lag_of(const ModelParameters& params);

// Level, shortfall and demand curve of the first year, and its demand point.
void start_demand(DemandState& demand, const ModelParameters& params, double first_year);
// Demand curve, level and demand point of a demand year.
void step_demand(DemandState& demand, const ModelParameters& params, double year);
// The step's signals from the shortfall of the step before; the supply of
// the step starts at 0.
void start_supply(DemandState& demand, const ModelParameters& params);
// Recycled material of a simulated year, from the supply of recyclelag
// finished steps earlier.
void recycle(DemandState& demand, const ModelParameters& params, double year);
// The step's shortfall, counted as 0 during the warm-up; the step's supply
// joins the history.
void form_shortfall(DemandState& demand, const ModelParameters& params, int year_count);
// Appends the demand series and the recycling series to the results.
void append_demand_series(std::vector<Series>& results, DemandState& demand,
                          const ModelParameters& params);

}  // namespace depletion
