#pragma once
// One field of a well-type resource, stepped one simulated year at a time.

#include <cstddef>
#include <ostream>
#include <vector>

#include "common/disr.h"
#include "fields/shutin.h"

namespace depletion {

// The whole state of one field. It is owned by the field resource and updated
// in place by step_field; nothing of it is copied per step. The first block
// holds the fields of the step's result in their classic order, the second the
// per-field values the multi-field model sets when the field is found.
struct Field {
    double peakcommitted = 0.0;
    double peaktrial = 0.0;
    std::vector<double> fieldprod{
        0.0};  // projection of the field, index year - discyear - timedelay
    double lastprojyear = 0.0;
    // The number of wells online at the start of the last step that began
    // with wells online. Nothing reads the wells of that moment, so only
    // their number is kept.
    std::size_t wellsbefore = 0;
    WellRuns wellsonline;
    WellRuns wellsshut;
    // resourceproj is shared by all fields of a resource: see FieldResource.
    double wellstarget = 1.0;  // target for the next step
    double wellsnow = 0.0;
    double cumprod = 0.0;
    int disrupted = 0;
    int disruptedbefore = 0;
    double disrindex = 0.0;
    int undisrupted = 1;
    double wellsatdisr = 1.0;
    double shuttotal = 0.0;
    double shutbefore = 0.0;
    int active = 1;
    double shutcount = 0.0;
    double cumprodbefore = 0.0;
    double wellsgrowth = 1.0;
    double prodthisyear = 0.0;  // fieldprod[fieldyear - 1] after the step
    int drilled = 0;
    int drilledbefore = 0;
    double URRdrilled = 0.0;
    int drillall = 0;

    int discyear = 0;
    double fieldURR = 0.0;
    double maxwells = 0.0;
    double newscale = 0.0;
    double oldscale = 0.0;
};

// What one field step reads of its resource and of the run.
struct FieldStepInputs {
    int timedelay = 0;
    int resstart = 0;  // base year of resourceproj
    double declinefraction = 0.0;
    double peakfraction = 0.0;
    double shutoffpercent = 0.0;
    double rampup = 0.0;
    double capacity = -1.0;  // -1 means none
    double URRexponent = 0.0;
    double wellgrowth = 0.0;
    double maxwellURR = 0.0;
    bool rescale = false;
    double drilledelsewhere = 0.0;  // wells drilled in the other fields of the resource
};

// Bounds that keep a run finite and its memory small. A well whose life
// ends more than kMaxWellYears after the resource's base year (an endless
// life with shutoffpercent 0, an astronomically long one with a peakfraction
// near 0), a projection that would grow beyond kMaxProjection entries, or a
// resource that would drill more than kMaxWells wells stops the step before
// anything is extended or drilled.
constexpr double kMaxWellYears = 10000.0;
constexpr std::size_t kMaxProjection = 10000;
constexpr double kMaxWells = 1e7;

// Scratch lists of a field step, kept by the resource so that steps reuse
// their memory.
struct FieldScratch {
    std::vector<double> prod;  // yearly production of one well over its life
    std::vector<WellRun> rejected;
};

// Advances one field by one year (fieldyear >= 1). resourceproj is the
// projection shared by all fields of the resource, index year - resstart.
// Returns nullptr, or the reason why the step stopped where it was (one of
// the bounds above); the field is then left half-stepped.
const char* step_field(Field& field, std::vector<double>& resourceproj, int fieldyear,
                       const FieldStepInputs& in, const std::vector<Disruption>& disruptions,
                       FieldScratch& scratch, std::ostream& messages);
const char* step_field(Field& field, std::vector<double>& resourceproj, int fieldyear,
                       const FieldStepInputs& in, const std::vector<Disruption>& disruptions,
                       std::ostream& messages);

}  // namespace depletion
