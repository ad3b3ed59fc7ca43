#pragma once
// A mine-type resource, stepped one simulated year at a time.

#include <ostream>
#include <string>
#include <vector>

#include "common/disr.h"
#include "mines/closure.h"

namespace depletion {

// The whole state of one mine resource: the first block holds the fields of
// the step's result in their classic order, the second the resource's inputs
// (slots filled by the simulation, some replaced by scheduled changes). It is
// owned by the simulation and updated in place by step_mine_resource.
struct MineResource {
    double peakcommitted = 0.0;
    double peaktrial = 0.0;
    std::vector<double> resourceproj{0.0};  // index: production year - timedelay - baseyear
    int lastprojyear = 0;
    std::vector<Mine> minesbefore;
    std::vector<Mine> minesonline;
    std::vector<Mine> minesidle;
    double minestarget = 1.0;
    double minesnow = 0.0;
    double cumprod = 0.0;
    int disrupted = 0;
    bool disruptedbefore = false;
    double disrindex = 0.0;
    bool undisrupted = true;
    double reservesatdisr = 0.0;
    double minesatdisr = 0.0;
    double onlineatdisr = 0.0;
    double shuttotal = 0.0;
    double shutbefore = 0.0;
    bool active = true;
    double shutcount = 0.0;
    double cumprodbefore = 0.0;
    double reserves = 0.0;
    double prodthisyear = 0.0;  // resourceproj[mineyear - 1] after the step
    double minesize = 0.0;
    double minepeak = 0.0;
    int minesopened = 0;
    double minesURR = 0.0;
    double reservesbefore = 0.0;
    bool alldiscovered = false;

    // inputs
    double discrate = 0.0;
    double discrateold = 0.0;
    bool discratechanged = false;  // discrate was changed for this step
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
    double discasymptote = 0.0;
    std::vector<double> plateau;  // always empty as read from the tables

    // Set by a step that cannot go on without running out of bounds (see
    // kMaxMines, kMaxMineYears); the simulation then stops the run. The step
    // returns at once, before the projection is extended.
    std::string stopreason;
};

// A resource with more mines than this (wanted or opened), or a mine whose
// life would end more than kMaxMineYears years past the resource's base
// year, is beyond anything a run can hold: the run is stopped instead.
constexpr double kMaxMines = 1e6;
constexpr double kMaxMineYears = 10000;

// What one step reads of the run and of the simulation's signals.
struct MineStepInputs {
    int timedelay = 0;
    int baseyear = 0;       // decision year of step 1
    double mineyear = 1.0;  // step number of the resource, 1 in its first step
    double upgraderate = 0.0;
    double upgradesignal = 0.0;
    double reservegrowth = 0.0;
};

void step_mine_resource(MineResource& m, const MineStepInputs& in,
                        const std::vector<Disruption>& disruptions, std::ostream& messages);

// Peak rate, life and size of a new mine decided in year D.
struct NewMineSize {
    double minepeak = 0.0;
    double life = 0.0;
    double minesize = 0.0;
};
NewMineSize size_new_mine(const MineResource& m, double D);

}  // namespace depletion
