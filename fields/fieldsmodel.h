#pragma once
// A well-type resource: numberfields fields found one after another, each
// stepped by step_field.

#include <ostream>
#include <string>
#include <vector>

#include "common/disr.h"
#include "fields/fieldstep.h"

namespace depletion {

// The whole state of one field resource: its inputs (slots filled by the
// simulation from the table row, some replaced by scheduled changes) and
// what the model carries from step to step. Updated in place by step_field_resource.
struct FieldResource {
    // inputs
    int resstart = 0;  // whole part of startyear + timedelay
    double declinefraction = 0.0;
    double peakfraction = 0.0;
    double rampup = 0.0;
    double capacity = -1.0;
    double totalwells = 0.0;
    double resourceURR = 0.0;
    double URRexponent = 0.0;
    double numberfields = 0.0;
    double sizeshape = 0.0;
    double wellsscale = 0.0;
    double maxwellURR = 0.0;
    double endyear = -1.0;
    bool rescale = false;  // wellsscale was changed for this step

    // state
    std::vector<double> resourceprod;  // one value per step since the first
    std::vector<double> resourceproj;  // shared projection, index year - resstart
    std::vector<Field> fields;         // in order of discovery
    double fieldsbefore = 0.0;
    double fieldsfound = 1.0;
    double cumulative = 0.0;
    double discovery = 0.0;
    bool producing = true;
    bool alldiscovered = false;
    double yearprod = 0.0;  // production of the last step

    // Empty, or why the last step stopped before its end (a bound of the
    // field step, or more than kMaxFields fields): the resource is then no
    // longer producing, and its state is left as it was when it stopped.
    std::string stopreason;
    FieldScratch scratch;  // reused by the field steps
};

// The most fields one resource may find: every field drills a well in its
// first step, and each takes memory of its own.
constexpr double kMaxFields = 1e5;

// One step of the resource. step is the simulated year plus one.
void step_field_resource(FieldResource& res, int step, int timedelay, double shutoffpercent,
                         const std::vector<Disruption>& disruptions, double wellgrowth,
                         double discgrowth, std::ostream& messages);

}  // namespace depletion
