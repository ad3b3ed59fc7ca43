// The end of a field's year, the fifth phase: the field's projection gets
// its entry for the year, the wells are counted (the target reached, less the
// wells the capacity test turned down), the disruptions take their turn, and
// last year's production is added to the cumulative production.

#include <string>

#include "common/cumulative_production.h"
#include "common/projection.h"
#include "fields/field_projection.h"
#include "fields/field_year.h"

namespace depletion {

bool add_year_entry(Field& field, int field_year, std::string& stop_reason) {
    if (field_year <= 1 || static_cast<long long>(field.projection.size()) <= field_year - 2) {
        if (field.projection.size() >= kMaxProjection) {
            stop_reason = kProjectionTooLong;
            return false;
        }
        field.projection.push_back(0.0);
    }
    return true;
}

void count_wells(Field& field, const std::vector<Disruption>& disruptions, double year,
                 int turned_down) {
    field.wells_counted = field.wells_target;
    // A disruption starting now scales the target reached this year.
    const DisruptionTurn turn =
        turn_disruptions(disruptions, field.disrupted, field.disruption_index, year);
    field.disrupted = turn.in_force;
    if (turn.started) {
        field.wells_at_disruption_start = field.wells_target;
        field.disruption_index = turn.position;
    }
    // Growth restarts from the wells counted when the disruption in force
    // ended last year or when wells were turned down.
    bool restart_growth = turn.ended;
    if (turned_down > 0) {
        field.wells_target -= turned_down;
        field.wells_counted -= turned_down;
        restart_growth = true;
    }
    if (restart_growth)
        field.unrounded_target = field.wells_target;
}

double book_cumulative_production(Field& field, int field_year, bool wellsscale_changed) {
    const double last_year_production =
        field_year == 1 ? 0.0 : projection_at(field.projection, field_year - 2);
    // the production so far counts at the new pace of a changed wellsscale
    return book_cumulative_production(
        field.cumulative_production, field.cumulative_production_before, field_year == 1,
        last_year_production, wellsscale_changed, field.drilling_pace_before, field.drilling_pace);
}

}  // namespace depletion
