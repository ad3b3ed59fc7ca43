#include "mines/mine_step.h"

#include <cmath>
#include <vector>

#include "common/cumulative_production.h"
#include "common/projection.h"
#include "mines/mine_closure.h"
#include "mines/mine_opening.h"
#include "mines/mine_profile.h"
#include "mines/mine_upgrade.h"
#include "mines/projection_placement.h"
#include "mines/reserve_update.h"

namespace depletion {

namespace {

// More mines than a run can hold, wanted or opened: the resource records
// its stop_reason (false).
bool within_mine_bounds(MineResource& m) {
    if (std::fabs(m.mines_wanted) > kMaxMines || std::fabs(m.mines_counted) > kMaxMines) {
        m.stop_reason =
            "it would need " + to_text(m.mines_wanted) + " mines, more than " + to_text(kMaxMines);
        return false;
    }
    if (m.new_mines_opened > kMaxMines) {
        m.stop_reason = "it has opened " + to_text(m.new_mines_opened) + " mines, more than " +
                        to_text(kMaxMines);
        return false;
    }
    return true;
}

// Ageing: the step's production is booked on every mine that still
// produces; the exhausted ones leave the resource (the counts do not follow
// them). mines_before_booking takes the list as it stands (a swap, not a
// copy) and the booked mines are rebuilt into mines_online.
void book_production(MineResource& m, double step, std::ostream& messages) {
    if (m.mines_online.empty())
        return;
    m.mines_before_booking.swap(m.mines_online);
    m.mines_online.clear();
    for (const Mine& mine : m.mines_before_booking) {
        if (mine.end_step + 1 > step && mine.remaining > 0) {
            m.mines_online.push_back(mine);
            m.mines_online.back().remaining =
                mine.remaining - mine_output(mine, m.rampup, step, messages);
        }
    }
}

// The disruptions turn at the end of the step; one that starts records the
// reserves and mines it scales from now on. True when the one in force after
// the turn ended last year (see turn_disruptions).
bool turn_mine_disruptions(MineResource& m, const std::vector<Disruption>& disruptions,
                           double decision_year) {
    const DisruptionTurn turn =
        turn_disruptions(disruptions, m.in_disruption, m.disruption_index, decision_year);
    m.in_disruption = turn.in_force;
    if (turn.started) {
        m.reserves_at_disruption = m.reserves;
        m.mines_wanted_at_disruption = m.mines_wanted;
        m.disruption_index = turn.position;
        m.online_at_disruption = static_cast<double>(m.mines_online.size());
    }
    return turn.ended;
}

// The openings the capacity deferred leave the mines wanted and the
// reserves again (they wait in the idle list); the last reserves are reset
// to the reserves after a deferral, and also when the disruption in force
// ended last year.
void take_back_deferred_openings(MineResource& m, const DeferredOpenings& deferred,
                                 bool disruption_ended) {
    bool reset = disruption_ended;
    if (deferred.count > 0) {
        m.mines_wanted -= deferred.count;
        m.mines_counted -= deferred.count;
        reset = true;
    }
    if (reset) {
        m.reserves -= deferred.size;
        m.last_reserves = m.reserves;
        m.assigned_to_mines -= deferred.size;
    }
}

}  // namespace

StepYears step_years(const MineStepInputs& in) {
    StepYears years;
    years.step = in.step;
    years.timedelay = in.timedelay;
    years.base_year = in.base_year;
    years.decision_year = in.base_year + in.step - 1;
    years.first_production_year = in.timedelay + in.base_year + in.step - 1;
    years.whole_step = static_cast<long long>(in.step);
    years.first_production_index =
        static_cast<long long>(years.first_production_year) - in.timedelay - in.base_year;
    return years;
}

void step_mine_resource(MineResource& m, const MineStepInputs& in,
                        const std::vector<Disruption>& disruptions, std::ostream& messages) {
    const StepYears years = step_years(in);
    const long long this_index = years.whole_step - 1;
    // A stopped resource takes no further step.
    if (!m.stop_reason.empty() || !within_mine_bounds(m)) {
        m.production_this_year = projection_at(m.projection, this_index);
        return;
    }

    upgrade_mines(m, in, years, messages);
    book_production(m, years.step, messages);
    DeferredOpenings deferred;
    if (m.mines_wanted > m.mines_counted) {
        if (!open_mines(m, years, deferred, messages)) {
            m.production_this_year = projection_at(m.projection, this_index);
            return;
        }
    } else if (m.mines_counted > m.mines_wanted) {
        close_surplus_mines(m, years, messages);
    }

    // The end of the step.
    m.mines_counted = m.mines_wanted;
    const bool disruption_ended = turn_mine_disruptions(m, disruptions, years.decision_year);
    take_back_deferred_openings(m, deferred, disruption_ended);
    // The production up to the step before this one, rescaled when discrate
    // changed for this step (the growth curve reads production relative to it).
    const double added_production = book_cumulative_production(
        m.cumulative_production, m.previous_cumulative_production, years.step == 1,
        projection_at(m.projection, static_cast<long long>(years.step - 2)), m.discrate_changed,
        m.previous_discrate, m.discrate);

    update_reserves(m, in, disruptions, added_production, messages);

    m.production_this_year = projection_at(m.projection, this_index);
    // The mines wanted from now on must still fit in a run.
    within_mine_bounds(m);
}

}  // namespace depletion
