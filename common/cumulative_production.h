#pragma once
// The cumulative production both models read their depletion from: booked
// one year late, from 0 in the first year, and measured at the pace of a rate
// a scheduled change may move (wellsscale in a field, discrate in a mine).

namespace depletion {

// Books last year's production into cumulative (0 in the first year) and
// returns what the booking added since the last one, booked_before. When the
// pace changed for this year the whole cumulative production is rescaled by
// old_pace / new_pace, and the booking counts from that rescaled value less
// last year's production. (cumulative x old_pace is formed before the
// division; the models' results depend on that order to the bit.)
inline double book_cumulative_production(double& cumulative, double& booked_before, bool first_year,
                                         double last_year_production, bool pace_changed,
                                         double old_pace, double new_pace) {
    cumulative = first_year ? 0.0 : cumulative + last_year_production;
    if (pace_changed) {
        cumulative = cumulative * old_pace / new_pace;
        booked_before = cumulative - last_year_production;
    }
    const double added = cumulative - booked_before;
    booked_before = cumulative;
    return added;
}

}  // namespace depletion
