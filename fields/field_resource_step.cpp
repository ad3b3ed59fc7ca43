// The year of a field resource, in order: a changed well scale reaches the
// fields known before; the fields found since the last step are discovered
// (field_discovery.cpp); every active field takes its year (field_step.cpp),
// all of them sharing the resource's projection; the year's production is
// booked; the discovery level moves on; and the resource ends when nothing
// is left to find or produce, or at its end year.

#include <cmath>
#include <cstddef>
#include <string>

#include "fields/field_discovery.h"
#include "fields/field_resource.h"

namespace depletion {

namespace {

const char* const kTooManyFields = "more than 100000 fields found in one resource";

// A bound was hit: the step goes no further and the resource ends.
void stop_resource(FieldResource& res, const std::string& reason) {
    res.stop_reason = reason;
    res.producing = false;
    res.production_this_year = 0.0;
}

void rescale_known_fields(FieldResource& res) {
    for (std::size_t i = 0;
         i < res.fields.size() && static_cast<double>(i) < res.fields_known_before; ++i) {
        Field& field = res.fields[i];
        field.drilling_pace_before = field.drilling_pace;
        field.drilling_pace = (field.maxwells - 1.0) / res.wellsscale;
    }
}

// Counted in doubles: a field count that is not a number finds nothing,
// and one that is not finite meets the bound on the number of fields.
bool discover_new_fields(FieldResource& res, int step, const std::vector<Disruption>& disruptions,
                         std::ostream& messages) {
    if (res.fields_found > kMaxFields) {
        stop_resource(res, kTooManyFields);
        return false;
    }
    for (double number = std::trunc(res.fields_known_before) + 1; number <= res.fields_found;
         number += 1) {
        if (static_cast<double>(res.fields.size()) >= kMaxFields) {
            stop_resource(res, kTooManyFields);
            return false;
        }
        discover_field(res, number, step, disruptions, messages);
    }
    return true;
}

FieldStepInputs field_step_inputs(const FieldResource& res, int timedelay, double shutoffpercent,
                                  double well_growth) {
    FieldStepInputs in;
    in.timedelay = timedelay;
    in.base_year = res.base_year;
    in.declinefraction = res.declinefraction;
    in.peakfraction = res.peakfraction;
    in.shutoffpercent = shutoffpercent;
    in.rampup = res.rampup;
    in.capacity = res.capacity;
    in.URRexponent = res.URRexponent;
    in.well_growth = well_growth;
    in.maxwellURR = res.maxwellURR;
    in.wellsscale_changed = res.wellsscale_changed;
    return in;
}

// Steps every active field in order of discovery; they share the resource's
// projection. Adds their production of the year to year_production; tells in
// any_active whether a field is still active (a field waiting for its first
// production counts). False when a bound stopped a field.
bool step_active_fields(FieldResource& res, int step, const FieldStepInputs& inputs,
                        const std::vector<Disruption>& disruptions, std::ostream& messages,
                        double& year_production, bool& any_active) {
    FieldStepInputs in = inputs;
    // wells drilled in the whole resource, for the bound on their number
    double drilled = 0.0;
    for (const Field& field : res.fields)
        drilled += field.wells_drilled;

    for (std::size_t j = 0; j < res.fields.size() && static_cast<double>(j + 1) <= res.fields_found;
         ++j) {
        Field& field = res.fields[j];
        if (!field.active)
            continue;
        const int field_year = step - field.discovery_year - in.timedelay;
        // A field produces timedelay years after it is found; until then it
        // waits, and a waiting field keeps the resource going.
        if (field_year >= 1) {
            in.wells_drilled_elsewhere = drilled - field.wells_drilled;
            std::string reason;
            if (!step_field(field, res.projection, field_year, in, disruptions, res.scratch, reason,
                            messages)) {
                stop_resource(res, reason);
                return false;
            }
            drilled = in.wells_drilled_elsewhere + field.wells_drilled;
            year_production += field.production_this_year;
        }
        any_active = true;
    }
    return true;
}

void end_if_finished(FieldResource& res, int step, int timedelay, bool any_active,
                     double year_production, std::ostream& messages) {
    const double N = res.numberfields;
    res.producing = true;
    if (!any_active && res.fields_found == N && year_production == 0.0)
        res.producing = false;
    if (!any_active && res.fields_found != N) {
        // every known field is finished: the rest are found at once
        res.fields_found = N;
        res.all_found = true;
    }
    if (res.endyear != -1.0 && step >= res.endyear) {
        res.producing = false;
        messages << step << " " << res.endyear << " " << res.production.size() << std::endl;
        const long long from = static_cast<long long>(step) - res.base_year - timedelay;
        for (std::size_t i = from > 0 ? static_cast<std::size_t>(from) : 0;
             i < res.production.size(); ++i)
            res.production[i] = 0.0;
    }
}

}  // namespace

void step_field_resource(FieldResource& res, int step, int timedelay, double shutoffpercent,
                         const std::vector<Disruption>& disruptions, double well_growth,
                         double discovery_growth, std::ostream& messages) {
    if (res.wellsscale_changed)
        rescale_known_fields(res);
    if (!discover_new_fields(res, step, disruptions, messages))
        return;

    double year_production = 0.0;
    bool any_active = false;
    if (!step_active_fields(res, step,
                            field_step_inputs(res, timedelay, shutoffpercent, well_growth),
                            disruptions, messages, year_production, any_active))
        return;

    res.production.push_back(year_production);
    res.cumulative_production += year_production;
    advance_discovery_level(res, year_production, discovery_growth);
    end_if_finished(res, step, timedelay, any_active, year_production, messages);
    res.production_this_year = year_production;
}

}  // namespace depletion
