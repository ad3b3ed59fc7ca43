#pragma once
// The frame of one field's year and the phases step_field (field_step.cpp)
// runs in it, in this order. Each phase is defined in the file named after
// it; the helpers they share are in field_projection.h and capacity.h.

#include <ostream>
#include <string>
#include <vector>

#include "common/disruption.h"
#include "fields/field.h"
#include "fields/well_profile.h"
#include "fields/well_runs.h"

namespace depletion {

// What every phase of one field's year reads: the resource's well shape, the
// sink of the model's warnings and the year.
struct FieldYear {
    const FieldStepInputs& in;
    std::ostream& messages;
    int discovery_year;
    long long calendar_year;  // the simulated year
    double start_time;        // the same as a double: the start of every well added now
    unsigned shape;           // the number of the well shape (Field::shape_number)

    // the profile of a well of this size that starts at start
    WellCurve well_curve(double size, double start) const {
        return make_well_curve(size, size * in.declinefraction, size * in.peakfraction, start,
                               in.shutoffpercent, in.rampup);
    }
    // the profile of the well of a run (the same bits each time it is made
    // under one shape); the run notes the shape it was made with, and a
    // curve of a new shape drops the rates kept from the old one
    WellCurve curve_of(WellRun& run) const {
        const WellCurve curve = well_curve(run.well.size, run.well.start_time);
        if (!curve_is_current(run))
            made_curve(run, curve);
        return curve;
    }
    void made_curve(WellRun& run, const WellCurve& curve) const {
        run.curve_shape = shape;
        run.rates_count = 0;
        run.curve_done_after = curve.done_after;
    }
    // true when the run's curve was made with the well shape of this step (so
    // a curve made now would have its bits: a run's well never changes size
    // or start while it has a curve)
    bool curve_is_current(const WellRun& run) const { return run.curve_shape == shape; }
    // index of a year in the field's projection and in the resource's
    long long field_index(long long y) const { return y - discovery_year - in.timedelay; }
    long long resource_index(long long y) const { return y - in.base_year; }
};

// 1. Ageing (well_ageing.cpp): the wells online produce this year.
void age_wells_online(const FieldYear& year, Field& field, int field_year);

// 2. Reopening (well_reopening.cpp): shut-in wells come back, last shut first,
// until the target is met; counted becomes the count as if all had come
// online. 3. Drilling (well_drilling.cpp): new wells up to the target. Both
// add the wells the capacity test turned down to turned_down, and return false
// with the reason when a bound stops the year.
bool reopen_shut_in_wells(const FieldYear& year, Field& field,
                          std::vector<double>& resource_projection, double target, double& counted,
                          FieldScratch& scratch, int& turned_down, std::string& stop_reason);
bool drill_new_wells(const FieldYear& year, Field& field, std::vector<double>& resource_projection,
                     double target, double counted, FieldScratch& scratch, int& turned_down,
                     std::string& stop_reason);

// 4. Shut-in (well_shut_in.cpp): the wells above the target stop.
void shut_in_surplus_wells(const FieldYear& year, Field& field,
                           std::vector<double>& resource_projection, FieldScratch& scratch);

// 5. End of the year (field_year_end.cpp): the projection's entry for the
// year, the wells counted, the disruptions' turn, the cumulative production.
bool add_year_entry(Field& field, int field_year, std::string& stop_reason);
void count_wells(Field& field, const std::vector<Disruption>& disruptions, double year,
                 int turned_down);
double book_cumulative_production(Field& field, int field_year, bool wellsscale_changed);

// 6. The target of the next year (wells_target.cpp).
void set_wells_target(Field& field, const std::vector<Disruption>& disruptions, double year,
                      double depletion, double well_growth, int field_year);

}  // namespace depletion
