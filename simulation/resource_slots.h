#pragma once
// The state a run keeps for each resource, its set-up from the table row,
// the counts the run-wide bounds read of it, and the result series built
// from it at the end of the run.

#include <optional>
#include <vector>

#include "fields/field_resource.h"
#include "mines/mine_step.h"
#include "simulation/model_parameters.h"
#include "simulation/series.h"
#include "simulation/tables.h"

namespace depletion {

// What the run-wide bounds count of one resource (see year_loop.h).
struct ResourceCounts {
    double fields = 0.0;  // fields found
    double wells = 0.0;   // wells drilled
    double mines = 0.0;   // mines opened
    double held = 0.0;    // fields, or mines online and idle, that each step goes through
};

struct FieldSlot {
    FieldResource state;
    bool has_change = false;
    double year_production = 0.0;  // of the current step
    int idle_steps = 0;            // consecutive active steps without production
    ResourceCounts counted;        // as last added to the run's totals
};

struct MineSlot {
    MineResource state;
    bool has_change = false;
    double year_production = 0.0;  // of the current step
    double mine_start = 0.0;       // startyear + timedelay
    int idle_steps = 0;            // consecutive active steps without production
    ResourceCounts counted;        // as last added to the run's totals
};

// The first year of the run: the smallest start year, fields examined
// first; none when there is no resource at all.
std::optional<double> earliest_start(const std::vector<FieldRow>& fields,
                                     const std::vector<MineRow>& mines);

// The slot of a field resource before its first step.
FieldSlot set_up_field(const FieldRow& row, const ModelParameters& params);

// The slot of a mine resource before its first step, with the size of its
// first mine and the asymptote of its reserve growth.
MineSlot set_up_mine(const MineRow& row, const ModelParameters& params);

// What a resource holds now, for the run-wide bounds.
ResourceCounts counts_of(const FieldResource& state);
ResourceCounts counts_of(const MineResource& state);

// Production of a resource that has stopped, read from the series its model
// left: k = year + 1 - first_step_year steps after its first step, the
// element k - 1 while the series holds at least k elements, else 0.
double stored_production(const std::vector<double>& series, double year, double first_step_year);

// The result series of a field resource: one point per step it was stepped,
// from its first step year base_year + timedelay on.
Series field_series(const FieldRow& row, const FieldSlot& slot, int timedelay);

// The result series of a mine resource: its projection from its first step
// year mine_start + timedelay up to lastprojyear.
Series mine_series(const MineRow& row, const MineSlot& slot, int timedelay);

}  // namespace depletion
