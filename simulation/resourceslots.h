#pragma once
// The state a run keeps for each resource, its set-up from the table row,
// and the result series built from it at the end of the run.

#include <vector>

#include "fields/field_resource.h"
#include "mines/minestep.h"
#include "simulation/completemodel.h"
#include "simulation/demand.h"
#include "simulation/tables.h"

namespace depletion {

struct FieldSlot {
    FieldResource state;
    FuelKind fuel = FuelKind::other;
    double typefactor = 1.0;
    bool haschange = false;
    double yearprod = 0.0;  // production of the current step
};

struct MineSlot {
    MineResource state;
    FuelKind fuel = FuelKind::other;
    double typefactor = 1.0;
    bool haschange = false;
    double yearprod = 0.0;   // production of the current step
    double minestart = 0.0;  // startyear + timedelay
};

// oilfactor, coalfactor or gasfactor by fuel type, else 1.
double type_factor_of(FuelKind fuel, const ModelParameters& p);

// The first year of the run: the smallest start year, fields examined
// first. false when there is no resource at all.
bool earliest_start(const std::vector<FieldRow>& fields, const std::vector<MineRow>& mines,
                    double& firstyear);

// The slots of a field resource before its first step.
FieldSlot set_up_field(const FieldRow& row, const ModelParameters& p);

// The slots of a mine resource before its first step, with the size of its
// first mine and the asymptote of its reserve growth.
MineSlot set_up_mine(const MineRow& row, const ModelParameters& p);

// Production of a resource that has stopped, read from the series its model
// left: k = simyear + 1 - S steps after its start year S, the element k - 1
// while the series holds at least k elements, else 0.
double stored_production(const std::vector<double>& series, double simyear, double S);

// The result series of a field resource: one point per step it was stepped,
// from its start year resstart + timedelay on.
Series field_series(const FieldRow& row, const FieldSlot& slot, int timedelay);

// The result series of a mine resource: its projection from its start year
// minestart + timedelay up to lastprojyear.
Series mine_series(const MineRow& row, const MineSlot& slot, int timedelay);

}  // namespace depletion
