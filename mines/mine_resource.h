#pragma once
// The state of a mine-type resource, carried from one yearly step to the next.

#include <string>
#include <vector>

#include "mines/mine.h"

namespace depletion {

// The whole state of one mine resource: first what the yearly steps carry,
// then the resource's inputs (filled by the simulation, some replaced by
// scheduled changes). It is owned by the simulation and updated in place by
// step_mine_resource.
struct MineResource {
    // The capacity test: the highest projected production accepted so far,
    // and the highest one of the latest trial (see place_change).
    double committed_peak = 0.0;
    double trial_peak = 0.0;
    // Projected production; index: production year - timedelay - base year.
    std::vector<double> projection{0.0};
    int last_projected_year = 0;  // the production year of the projection's last element
    // The mines online as the step found them before it booked its
    // production (kept so that its allocation is reused from step to step).
    std::vector<Mine> mines_before_booking;
    std::vector<Mine> mines_online;
    std::vector<Mine> mines_idle;  // shut or deferred, reopened from the back
    double mines_wanted = 1.0;     // the number of mines the reserves call for
    // The number of mines counted open after the last step (mines that
    // ran out stay counted).
    double mines_counted = 0.0;
    double cumulative_production = 0.0;  // booked up to the step before this one
    double previous_cumulative_production = 0.0;
    // The disruption in force (1-based position in the resource's list) and
    // the values it scales, taken in its start year.
    bool in_disruption = false;
    double disruption_index = 0.0;
    double reserves_at_disruption = 0.0;
    double mines_wanted_at_disruption = 0.0;
    double online_at_disruption = 0.0;
    bool active = true;                 // false once the resource has nothing left to do
    double reserves = 0.0;              // discovered reserves
    double last_reserves = 0.0;         // the reserves the next target is compared with
    double production_this_year = 0.0;  // projection[step - 1] after the step
    // Size and peak rate of the next new mine.
    double new_mine_size = 0.0;
    double new_mine_peak = 0.0;
    int new_mines_opened = 0;        // every new mine ever opened, deferred ones too
    double assigned_to_mines = 0.0;  // the part of resourceURR given to mines so far
    bool all_discovered = false;     // the whole resource is planned as mines

    // inputs
    double discrate = 0.0;
    double previous_discrate = 0.0;
    bool discrate_changed = false;  // discrate was changed for this step
    double rampup = 0.0;
    double resourceURR = 0.0;
    double capacity = -1.0;
    double upgradeyears = 0.0;
    double earlypeak = 0.0;
    double latepeak = 0.0;
    double peakmidyear = 0.0;
    double peaksteepness = 0.0;
    double earlylife = 0.0;
    double latelife = 0.0;
    double endyear = -1.0;
    double discovery_asymptote = 0.0;  // A of the reserve growth curve, set at the start

    // Why the resource cannot go on (empty while it can): a step that would
    // run out of bounds (see kMaxMines, kMaxMineYears) records it and
    // returns at once; the simulation then stops the run.
    std::string stop_reason;
};

// A resource with more mines than this (wanted or opened), or a mine whose
// life would end more than kMaxMineYears years past the resource's base
// year, is beyond anything a run can hold: the run is stopped instead.
constexpr double kMaxMines = 1e6;
constexpr double kMaxMineYears = 10000;

}  // namespace depletion
