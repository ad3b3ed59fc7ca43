#pragma once
// The year loop of a run, with the two resource models passed in: the run
// itself plugs in the field and mine models; tests plug in scripted ones.

#include <functional>
#include <ostream>
#include <vector>

#include "common/console.h"
#include "common/disruption.h"
#include "fields/field_resource.h"
#include "mines/mine_step.h"
#include "simulation/model_parameters.h"
#include "simulation/series.h"
#include "simulation/tables.h"

namespace depletion {

// step_field_resource(res, step, timedelay, shutoffpercent, disruptions, wellgrowth, discgrowth,
// messages)
using FieldStepper =
    std::function<void(FieldResource&, int, int, double, const std::vector<Disruption>&, double,
                       double, std::ostream&)>;
// step_mine_resource(state, inputs, disruptions, messages)
using MineStepper = std::function<void(MineResource&, const MineStepInputs&,
                                       const std::vector<Disruption>&, std::ostream&)>;

// The bounds of a run. A run whose resources have not all finished after
// kMaxSimulatedYears steps would go on for ever (or for longer than anyone
// waits), and so would one in which a resource has been active for
// kMaxIdleYears steps without producing anything or having a well or mine
// online (its capacity lies below what one well or mine needs, so every
// opening is turned down). Start years and timedelay must keep every year of
// a run far inside the int range: beyond kMaxYear they are not years.
constexpr int kMaxSimulatedYears = 10000;
constexpr int kMaxIdleYears = 10000;
constexpr double kMaxYear = 2e9;

// The run-wide bounds of its work and memory, summed over all resources
// (each model also bounds one resource on its own, see kMaxFields, kMaxWells
// and kMaxMines): fields found, wells drilled, mines opened, and the work of
// the steps, counted as the fields and the mines (online or idle) a resource
// holds in each step it takes. A field costs some hundreds of bytes and its
// discovery some microseconds, a mine record some hundred bytes and a tenth
// of a microsecond in every step that goes through it; a well is one of a
// run of identical wells and costs little. Tables hold one row per series
// and one column per year from the earliest to the latest year of any
// series. The world example holds 680 fields, 45,000 wells and 2,055 mines
// and does 1.6 * 10^5 units of work; the benchmark worlds (10^7 wells) stay
// as far inside. Tests hand in smaller bounds.
struct RunBounds {
    double fields = 1e6;
    double wells = 5e7;
    double mines = 5e6;
    double work = 2e8;
    double table_cells = 1e8;
};

// Sets up every resource, steps the years until no resource is waiting to
// start or still active, and returns the resource series followed by the
// demand and recycling series. With no resource at all there is no first
// year to start from: nothing is simulated and the list is empty.
//
// A run that cannot end is stopped: when a model sets its state's
// stop_reason, when a resource is stuck (kMaxIdleYears) or when the loop
// reaches kMaxSimulatedYears, the step in progress is finished, the console's
// out stream is flushed and "depletion: <key>: <cause>; stopped after the
// year <year>" goes to its err stream. The series then hold the years
// simulated so far and end with the year after the last step at the latest (a
// projection past it and a resource waiting to start are cut). A run past a
// run-wide bound of its work is stopped in the same way, but the resources
// after the one that passed it take no step in that year. A start year beyond
// kMaxYear stops the run before its first step ("...; nothing simulated"),
// and series that would need tables of more than bounds.table_cells cells
// stop it after its last step ("...; nothing written"): both with an empty
// result list. Each message line is also kept in the outcome's stop_notice.
SimulationOutcome run_year_loop(const std::vector<FieldRow>& fields,
                                const std::vector<MineRow>& mines, const ModelParameters& params,
                                const FieldStepper& step_field_model,
                                const MineStepper& step_mine_model, const Console& console,
                                const RunBounds& bounds = RunBounds{});

}  // namespace depletion
