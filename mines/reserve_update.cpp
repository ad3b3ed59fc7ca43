#include "mines/reserve_update.h"

#include <cmath>
#include <limits>
#include <vector>

#include "common/projection.h"
#include "mines/mine_closure.h"
#include "mines/mine_profile.h"
#include "mines/new_mine_size.h"

namespace depletion {

namespace {

bool is_positive_finite(double x) {
    return x > 0 && std::isfinite(x);
}

// What the reserves aim for in this step.
struct ReserveTarget {
    bool exists = true;          // false once everything is discovered (outside a disruption)
    bool by_disruption = false;  // the disruption's straight line sets it
    double level = 0.0;          // the disruption's level in this year
    double reserves = 0.0;
};

ReserveTarget reserve_target(const MineResource& m, const std::vector<Disruption>& disruptions,
                             double decision_year, double added_production, double reserve_growth) {
    ReserveTarget target;
    const Disruption* d =
        m.in_disruption ? disruption_at(disruptions, m.disruption_index) : nullptr;
    if (d != nullptr) {
        target.level = disruption_level(*d, decision_year);
        target.reserves = target.level * m.reserves_at_disruption;
        target.by_disruption = true;
    } else if (!m.all_discovered) {
        // The growth curve of docs/model.md: e is the share of the gap to
        // the asymptote that stays open this year. Written as a factor of the
        // reserves, not as A (1 - e) + (e + growth) Q: the results depend on
        // this order to the bit.
        const double e = std::exp(-m.discrate * (added_production / m.resourceURR));
        target.reserves = ((m.discovery_asymptote - e * m.discovery_asymptote) / m.reserves + e +
                           reserve_growth) *
                          m.reserves;
    } else {
        target.exists = false;
    }
    return target;
}

// Reserves below the last ones: fewer mines are wanted, by the disruption's
// rule or by as many mines, as they will stand in the next step, as add up
// to the excess.
void want_fewer_mines(MineResource& m, const ReserveTarget& target, double step,
                      std::ostream& messages) {
    if (target.by_disruption) {
        m.mines_wanted = std::ceil(target.level * m.online_at_disruption) +
                         (m.mines_wanted_at_disruption - m.online_at_disruption);
        return;
    }
    std::vector<Mine> next;
    for (const Mine& mine : m.mines_online) {
        if (mine.end_step + 1 > step + 1 && mine.remaining > 0) {
            Mine aged = mine;
            aged.remaining = mine.remaining - mine_output(mine, m.rampup, step + 1, messages);
            next.push_back(aged);
        }
    }
    if (!next.empty())
        m.mines_wanted -=
            mines_to_close(next, m.rampup, step + 1, m.last_reserves - target.reserves);
}

// Reserves beyond what the mines hold: idle mines are wanted back first, from
// the back (the same records the next step reopens first), then new mines
// of the current size, the last batch sized to end exactly at the resource.
void want_more_mines(MineResource& m, double target, double decision_year) {
    if (target > m.resourceURR)
        target = m.resourceURR;
    double brought_back = 0.0;
    for (auto it = m.mines_idle.rbegin(); it != m.mines_idle.rend(); ++it) {
        m.assigned_to_mines += it->size;
        m.mines_wanted += 1;
        brought_back += 1;
        if (m.assigned_to_mines >= target)
            break;
    }
    if (m.assigned_to_mines >= target) {
        m.reserves = target;
        m.last_reserves = m.reserves;
    }
    if (!(target > m.assigned_to_mines && m.assigned_to_mines != m.resourceURR))
        return;
    const NewMineSize sized = size_new_mine(m, decision_year);
    m.new_mine_peak = sized.peak_rate;
    m.new_mine_size = sized.size;
    if (m.new_mine_size > m.resourceURR - m.assigned_to_mines)
        m.new_mine_size = m.resourceURR - m.assigned_to_mines;
    // A mine of no size (or of no finite size) cannot be planned.
    if (!is_positive_finite(m.new_mine_size))
        return;
    const double wanted_for_target =
        std::ceil((target - m.assigned_to_mines) / m.new_mine_size) + m.mines_wanted;
    if ((wanted_for_target - m.mines_wanted) * m.new_mine_size + m.assigned_to_mines >
        m.resourceURR) {
        // The last batch takes the rest of the resource, split evenly.
        const double last_batch =
            first_overshoot(m.new_mine_size, m.assigned_to_mines, m.resourceURR,
                            wanted_for_target - std::trunc(m.mines_wanted));
        m.mines_wanted += last_batch;
        m.new_mine_size = (m.resourceURR - m.assigned_to_mines) / last_batch;
    } else {
        m.mines_wanted = wanted_for_target;
    }
    m.reserves = target;
    m.last_reserves = m.reserves;
    m.assigned_to_mines += (m.mines_wanted - m.mines_counted - brought_back) * m.new_mine_size;
}

// The number of mines wanted follows the target.
void follow_target(MineResource& m, const ReserveTarget& target, double step, double decision_year,
                   std::ostream& messages) {
    if (!(m.last_reserves > target.reserves || target.reserves > m.assigned_to_mines)) {
        m.reserves = target.reserves;
        m.last_reserves = m.reserves;
        return;
    }
    if (m.last_reserves > target.reserves)
        want_fewer_mines(m, target, step, messages);
    if (target.reserves > m.assigned_to_mines && m.assigned_to_mines != m.resourceURR)
        want_more_mines(m, target.reserves, decision_year);
    if (m.assigned_to_mines == m.resourceURR)
        m.last_reserves = m.reserves;
}

// Everything is discovered: every idle mine is wanted back and the rest of
// the resource is planned in mines of the current size, the last batch
// ending exactly at the resource.
void plan_rest_of_resource(MineResource& m, double decision_year) {
    m.reserves = m.resourceURR;
    m.last_reserves = m.resourceURR;
    m.all_discovered = true;
    m.mines_wanted = m.mines_counted;
    for (auto it = m.mines_idle.rbegin(); it != m.mines_idle.rend(); ++it) {
        m.assigned_to_mines += it->size;
        m.mines_wanted += 1;
    }
    const NewMineSize sized = size_new_mine(m, decision_year);
    m.new_mine_peak = sized.peak_rate;
    m.new_mine_size = sized.size;
    const double last_batch =
        is_positive_finite(m.new_mine_size)
            ? first_overshoot(m.new_mine_size, m.assigned_to_mines, m.resourceURR,
                              std::numeric_limits<double>::infinity())
            : 0.0;
    if (is_positive_finite(last_batch)) {
        m.mines_wanted += last_batch;
        m.new_mine_size = (m.resourceURR - m.assigned_to_mines) / last_batch;
        m.assigned_to_mines = m.resourceURR;
    } else {
        // No mine of a usable size fits the rest: the resource ends.
        m.active = false;
    }
}

// Exhaustion: nothing projected for the next step and no mine missing. The
// resource ends when all of it is assigned, else the rest is planned.
void check_exhaustion(MineResource& m, double step, double decision_year) {
    if (!(projection_at(m.projection, static_cast<long long>(step)) < 1e-7 &&
          m.mines_counted >= m.mines_wanted))
        return;
    if (m.resourceURR - m.assigned_to_mines < 1e-7)
        m.active = false;
    else
        plan_rest_of_resource(m, decision_year);
}

// The end year: the resource produces in it and nothing from the next step
// on (nothing at all when it lies before the first production year).
void apply_end_year(MineResource& m, const MineStepInputs& in) {
    if (m.endyear == -1)
        return;
    const double first_production_year = in.timedelay + in.base_year + in.step - 1;
    if (!(first_production_year >= m.endyear))
        return;
    m.active = false;
    std::vector<double>& projection = m.projection;
    for (std::size_t i = 0; i < projection.size(); ++i)
        if (static_cast<double>(i) >= std::trunc(in.step))
            projection[i] = 0.0;
    if (in.timedelay + in.base_year >= m.endyear)
        for (double& production : projection)
            production = 0.0;
}

}  // namespace

void update_reserves(MineResource& m, const MineStepInputs& in,
                     const std::vector<Disruption>& disruptions, double added_production,
                     std::ostream& messages) {
    const double decision_year = in.base_year + in.step - 1;
    const ReserveTarget target =
        reserve_target(m, disruptions, decision_year, added_production, in.reserve_growth);
    if (target.exists)
        follow_target(m, target, in.step, decision_year, messages);
    check_exhaustion(m, in.step, decision_year);
    apply_end_year(m, in);
}

}  // namespace depletion
