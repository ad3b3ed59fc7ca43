#pragma once
// The supply-demand simulation: one call runs every resource year by year
// against the demand curve and returns one series per resource plus the
// demand and recycling series.

#include <string>
#include <vector>

#include "common/console.h"
#include "simulation/tables.h"

namespace depletion {

struct SeriesPoint {  // one point of a result series
    float year = 0.0f;
    float rate = 0.0f;
};

struct Series {                       // one result series
    std::vector<SeriesPoint> points;  // one per consecutive whole year
    std::string key;
};

struct DemandChange {  // scheduled replacement of kDD
    double change_year = 0.0;
    double new_kDD = 0.0;
};

// Every parameter of a run, in the order of the classic call: the 24 values
// of Interaction.csv, the fixed constants the driver sets, the demand type,
// the scheduled changes and the recycling list.
struct ModelParameters {
    double shutoffpercent = 0.0;
    int timedelay = 0;
    double initdemand = 0.0;
    double kDD = 0.0;
    double maxdemand = 0.0;
    double k1 = 0.0;
    double k2 = 0.0;
    double k3 = 0.0;
    double k4 = 0.0;
    double whendisc = 0.0;
    double k5 = 0.0;
    double shortfallfloor = 0.0;
    double warmupyears = 0.0;
    double oilfactor = 1.0;
    double coalfactor = 1.0;
    double gasfactor = 1.0;
    double demandupper = 0.0;
    double demandlower = 0.0;
    double demandrate = 0.0;
    double demandmidyear = 0.0;
    double demandq = 0.0;
    double demandnu = 0.0;
    double coalupper = 100.0;
    double coallower = 29.5;
    double coalrate = 0.03;
    double coalmidyear = 1966.0;
    double coalq = 10.0;
    double coalnu = 25.0;
    double gashigh = 27.0;
    double gaslow = 0.0;
    double gasrate = 0.03;
    double gasmidyear = 1960.0;
    std::string demandtype = "all";
    std::vector<DemandChange> demand_changes;
    // element 0 unused; then recyclelag, recyclelow, recyclehigh, recyclerate, recyclemidyear
    std::vector<double> recycling{0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
};

// The whole simulation; its console text goes to console (see console.h).
// A run that had to be stopped (a bound was reached, see simulate.h) returns the series of the
// years simulated so far and puts the message lines it printed on standard error into *stopped;
// *stopped is left empty by a run that ended by itself.
std::vector<Series> run_simulation(const std::vector<FieldRow>& fields,
                                   const std::vector<MineRow>& mines, const ModelParameters& params,
                                   const Console& console, std::string* stopped = nullptr);

}  // namespace depletion
