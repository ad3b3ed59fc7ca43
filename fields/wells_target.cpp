// The wells target of the next year, the last phase of a field's year: the
// growth rule of docs/model.md ("Drilling"), or the level of the disruption
// in force, and the exhaustion of a field that projects nothing for next
// year.

#include <algorithm>
#include <cmath>

#include "common/projection.h"
#include "fields/field_year.h"

namespace depletion {

namespace {

// The target grows by the factor 1 + well_growth plus drilling_pace wells
// per unit of last year's depletion rate (depletion / fieldURR).
void grow_wells_target(Field& field, double depletion, double well_growth) {
    const double grown = (depletion / field.fieldURR) * field.drilling_pace +
                         field.unrounded_target + well_growth * field.unrounded_target;
    const double whole = std::ceil(grown);
    if (whole < field.maxwells)
        field.wells_target = std::max(whole, 1.0);
    else
        field.wells_target = field.maxwells;
    if (!(field.wells_counted == field.maxwells && field.wells_target == field.maxwells))
        field.unrounded_target = grown;
}

// During a disruption the target is its level times the target at its start.
void follow_disruption_level(Field& field, const std::vector<Disruption>& disruptions,
                             double year) {
    const Disruption* d = disruption_at(disruptions, field.disruption_index);
    if (d == nullptr)
        return;
    const double whole = std::ceil(disruption_level(*d, year) * field.wells_at_disruption_start);
    if (whole < field.maxwells)
        field.wells_target = whole >= 0.0 ? whole : 0.0;
    else
        field.wells_target = field.maxwells;
    field.unrounded_target = field.wells_target;
}

// Nothing projected for next year: a field with all its wells drilled and
// none shut in is finished; any other drills every well it has left.
void check_exhaustion(Field& field, int field_year) {
    if (projection_at(field.projection, field_year) != 0.0)
        return;
    // unsigned: more shut in than drilled wraps and never matches maxwells
    const auto online = static_cast<unsigned>(static_cast<long long>(field.wells_drilled) -
                                              static_cast<long long>(field.wells_shut_in.size()));
    if (static_cast<double>(online) == field.maxwells) {
        field.active = false;
    } else {
        field.wells_target = field.maxwells;
        field.drilling_out = true;
    }
}

}  // namespace

void set_wells_target(Field& field, const std::vector<Disruption>& disruptions, double year,
                      double depletion, double well_growth, int field_year) {
    if (!field.drilling_out && !field.disrupted)
        grow_wells_target(field, depletion, well_growth);
    if (field.disrupted)
        follow_disruption_level(field, disruptions, year);
    check_exhaustion(field, field_year);
}

}  // namespace depletion
