#pragma once
// The state a run keeps for each resource, its set-up from the table row,
// and the result series built from it at the end of the run.

#include <vector>

#include "fields/fieldsmodel.h"
#include "mines/minestep.h"
#include "simulation/completemodel.h"
#include "simulation/demand.h"
#include "simulation/tables.h"

namespace depletion {

struct fieldslot {
    wellpainfulfields state;
    fuelkind fuel = fuelkind::other;
    double typefactor = 1.0;
    bool haschange = false;
    double yearprod = 0.0;  // production of the current step
};

struct mineslot {
    painful state;
    fuelkind fuel = fuelkind::other;
    double typefactor = 1.0;
    bool haschange = false;
    double yearprod = 0.0;   // production of the current step
    double minestart = 0.0;  // startyear + timedelay
};

// oilfactor, coalfactor or gasfactor by fuel type, else 1.
double typefactorof(fuelkind fuel, const modelparams& p);

// The first year of the run: the smallest start year, fields examined
// first. false when there is no resource at all.
bool earlieststart(const std::vector<reservwelldata>& fields, const std::vector<reservdata>& mines,
                   double& firstyear);

// The slots of a field resource before its first step.
fieldslot setupfield(const reservwelldata& row, const modelparams& p);

// The slots of a mine resource before its first step, with the size of its
// first mine and the asymptote of its reserve growth.
mineslot setupmine(const reservdata& row, const modelparams& p);

// Production of a resource that has stopped, read from the series its model
// left: k = simyear + 1 - S steps after its start year S, the element k - 1
// while the series holds at least k elements, else 0.
double storedproduction(const std::vector<double>& series, double simyear, double S);

// The result series of a field resource: one point per step it was stepped,
// from its start year resstart + timedelay on.
returningdata fieldseries(const reservwelldata& row, const fieldslot& slot, int timedelay);

// The result series of a mine resource: its projection from its start year
// minestart + timedelay up to lastprojyear.
returningdata mineseries(const reservdata& row, const mineslot& slot, int timedelay);

}  // namespace depletion
