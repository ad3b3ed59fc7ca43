#pragma once
// A well-type resource: numberfields fields found one after another, each
// stepped by step_field (field.h). The resource's year is
// step_field_resource (field_resource_step.cpp); finding fields and moving
// the discovery level on is in field_discovery.cpp.

#include <ostream>
#include <string>
#include <vector>

#include "common/disruption.h"
#include "fields/field.h"

namespace depletion {

// The whole state of one field resource: its inputs (filled by the
// simulation from the table row, under their names in docs/inputs.md, some
// replaced by scheduled changes) and what the model carries from step to
// step. Updated in place by step_field_resource.
struct FieldResource {
    // inputs
    int base_year = 0;  // whole part of startyear + timedelay: index 0 of projection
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
    bool wellsscale_changed = false;  // by a scheduled change for this step

    // state
    std::vector<double> production;    // one value per step since the first
    std::vector<double> projection;    // shared by the fields, index year - base_year
    std::vector<Field> fields;         // in order of discovery
    double fields_known_before = 0.0;  // fields_found at the end of the last step
    double fields_found = 1.0;         // the fields known from this step on
    double cumulative_production = 0.0;
    double discovery_level = 0.0;  // D of docs/model.md; 0 until the first production
    bool producing = true;
    bool all_found = false;             // every field declared found at once
    double production_this_year = 0.0;  // production of the last step

    // Empty, or why the last step stopped before its end (a bound of the
    // field step, or more than kMaxFields fields): the resource is then no
    // longer producing, and its state is left as it was when it stopped.
    std::string stop_reason;
    FieldScratch scratch;  // reused by the field steps
};

// The most fields one resource may find: every field drills a well in its
// first step, and each takes memory of its own.
constexpr double kMaxFields = 1e5;

// One step of the resource. step is the simulated year plus one;
// well_growth and discovery_growth are the shortfall's extra growth of the
// wells targets and of the discovery level.
void step_field_resource(FieldResource& res, int step, int timedelay, double shutoffpercent,
                         const std::vector<Disruption>& disruptions, double well_growth,
                         double discovery_growth, std::ostream& messages);

}  // namespace depletion
