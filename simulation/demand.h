#pragma once
// The demand side of the simulation: a generalised logistic demand curve,
// demand levels that react to the shortfall of supply, the optional split of
// demand into coal, gas and oil, recycling, and the signals that tell the
// resource models how far supply lags behind demand.

#include <string>
#include <vector>

#include "simulation/completemodel.h"

namespace depletion {

// "all": one demand for every resource; "components": oil, gas and coal
// demands whose sum is the total; anything else is reported wherever the
// mode matters and does no demand work there.
enum class demandmode { all, components, unknown };
demandmode demandmodeof(const std::string& demandtype);

// The fuel type of a resource, as far as the demand split is concerned.
enum class fuelkind { oil, gas, coal, other };
fuelkind fuelkindof(const std::string& fueltype);

struct signalpair {
    double disc = 0.0;    // shortfall with the dead band of whendisc taken out
    double excess = 0.0;  // shortfall above shortfallfloor, else 0
};

// What one resource hands on to its model in a step.
struct resourcesignals {
    double growthsignal = 0.0;
    double discsignal = 0.0;
    double upgradeexcess = 0.0;
};

struct demandshares {  // percent of total demand
    double coalshare = 0.0;
    double gasshare = 0.0;
    double oilshare = 0.0;
};

// Everything the demand side keeps during one run.
struct demandstate {
    demandmode mode = demandmode::all;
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
    signalpair allsignals;
    signalpair oilsignals;
    signalpair gassignals;
    signalpair coalsignals;

    // supply of the current step
    double totalsupply = 0.0;
    double oilsupply = 0.0;
    double gassupply = 0.0;
    double coalsupply = 0.0;
    std::vector<double> supplyhistory;  // totalsupply of every finished step

    std::vector<production> demandall;
    std::vector<production> demandoil;
    std::vector<production> demandgas;
    std::vector<production> demandcoal;
    std::vector<production> recycled;
};

inline const char* const demandallkey =
    "demandall+demandall+demandall+demandall+demandall+demandall";
inline const char* const demandoilkey =
    "demandoil+demandoil+demandoil+demandoil+demandoil+demandoil";
inline const char* const demandgaskey =
    "demandgas+demandgas+demandgas+demandgas+demandgas+demandgas";
inline const char* const demandcoalkey =
    "demandcoal+demandcoal+demandcoal+demandcoal+demandcoal+demandcoal";
inline const char* const recyclekey = "recycle+recycle+recycle+recycle+recycle+recycle";

// The demand curve in year T.
double demandbase(const modelparams& p, double T);

// Coal, gas and oil shares in year T; a share outside 0..100 is reported
// and clamped.
demandshares sharesat(const modelparams& p, double T);

// One level's yearly update with its own shortfall s.
double nextlevel(double L, double s, double kDD, double k1, double maxdemand);

double deadbanded(double s, double whendisc);
double excessover(double s, double shortfallfloor);

// The recycling lag in years; a negative lag is taken as no recycling.
double recyclelagof(const modelparams& p);

// Levels, shortfalls and demand curve of the first year, and its demand points.
void demandstart(demandstate& d, const modelparams& p, double firstyear);
// The demand points of year T in the current mode.
void demandpoints(demandstate& d, double T, const modelparams& p);
// Demand curve, levels and demand points of the demand year T.
void stepdemand(demandstate& d, const modelparams& p, double T);
// totalsupply and the three fuel supplies := 0.
void cleartotals(demandstate& d);
// The step's signals from the previous step's shortfalls.
void formsignals(demandstate& d, const modelparams& p);
// A resource's signals by its fuel type. ismine picks the message number.
resourcesignals signalsfor(const demandstate& d, fuelkind fuel, bool ismine);
// Adds a resource's production of the step to the totals of the mode.
void addsupply(demandstate& d, fuelkind fuel, double yearprod, bool ismine);
// Recycled material of simyear, from the supply of recyclelag steps earlier.
void recycle(demandstate& d, const modelparams& p, double simyear);
// The shortfalls of the step, counted as 0 during the warm-up.
void formshortfalls(demandstate& d, const modelparams& p, int yearcount);
// Appends the demand series and the recycling series to the results.
void appenddemandseries(std::vector<returningdata>& results, demandstate& d, const modelparams& p);

}  // namespace depletion
