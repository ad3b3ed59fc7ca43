#pragma once
// The year loop of a run, with the two resource models passed in: the run
// itself plugs in the field and mine models; tests plug in scripted ones.

#include <functional>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/disruption.h"
#include "fields/field_resource.h"
#include "mines/minestep.h"
#include "simulation/completemodel.h"
#include "simulation/tables.h"

namespace depletion {

// step_field_resource(res, step, timedelay, shutoffpercent, disruptions, wellgrowth, discgrowth)
using FieldStepper =
    std::function<void(FieldResource&, int, int, double, const std::vector<Disruption>&, double,
                       double, std::ostream&)>;
// step_mine_resource(state, inputs, disruptions)
using MineStepper = std::function<void(MineResource&, const MineStepInputs&,
                                       const std::vector<Disruption>&, std::ostream&)>;

// The bounds of a run. A run whose resources have not all finished after
// kMaxSimulatedYears steps would go on for ever (or for longer than anyone waits),
// and so would one in which a resource has been active for kMaxIdleYears
// steps without producing anything or having a well or mine online (its
// capacity lies below what one well or mine needs, so every opening is
// turned down). Start years and timedelay must keep every year of a run far
// inside the int range: beyond kMaxYear they are not years.
constexpr int kMaxSimulatedYears = 10000;
constexpr int kMaxIdleYears = 10000;
constexpr double kMaxYear = 2e9;

// Sets up every resource, steps the years until no resource is waiting to
// start or still active, and returns the resource series followed by the
// demand and recycling series. With no resource at all there is no first
// year to start from: nothing is simulated and the list is empty.
//
// A run that cannot end is stopped: when a model sets its state's
// stopreason, when a resource is stuck (kMaxIdleYears) or when the loop
// reaches kMaxSimulatedYears, the step in progress is finished, standard output is
// flushed and "depletion: <key>: <cause>; stopped after the year <simyear>"
// goes to standard error. The series then hold the years simulated so far.
// A start year beyond kMaxYear stops the run before its first step ("...;
// nothing simulated") with an empty result list. Each message line is also
// appended to *stopped when stopped is given; an empty *stopped after the
// call means the run ended by itself.
std::vector<Series> simulate(const std::vector<FieldRow>& fields, const std::vector<MineRow>& mines,
                             const ModelParameters& p, const FieldStepper& fieldstep,
                             const MineStepper& minestep, const Console& console,
                             std::string* stopped = nullptr);

}  // namespace depletion
