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

bool positivefinite(double x) {
    return x > 0 && std::isfinite(x);
}

}  // namespace

void update_reserves(MineResource& m, const MineStepInputs& in,
                     const std::vector<Disruption>& disruptions, double g, std::ostream& messages) {
    std::vector<double>& W = m.projection;
    const double mineyear = in.step;
    const double D = in.base_year + mineyear - 1;  // decision year of this step
    double r = 0.0;                                // idle mines brought back

    // 1. The target of the reserves.
    bool hastarget = true;
    bool disruptionrule = false;
    double f = 0.0;
    double target = 0.0;
    const Disruption* d =
        m.in_disruption ? disruption_in_force(disruptions, m.disruption_index) : nullptr;
    if (m.in_disruption && d != nullptr) {
        f = ((D - d->disrstart) * (d->disrfactor - d->disrlevel)) / (d->disrend - d->disrstart) +
            d->disrlevel;
        target = f * m.reserves_at_disruption;
        disruptionrule = true;
    } else if (!m.all_discovered) {
        const double e = std::exp(-m.discrate * (g / m.resourceURR));
        target = ((m.discovery_asymptote - e * m.discovery_asymptote) / m.reserves + e +
                  in.reserve_growth) *
                 m.reserves;
    } else {
        hastarget = false;
    }

    // 2. Follow the target with the number of mines wanted.
    if (hastarget) {
        if (m.last_reserves > target || target > m.assigned_to_mines) {
            if (m.last_reserves > target) {
                if (disruptionrule) {
                    m.mines_wanted = std::ceil(f * m.online_at_disruption) +
                                     (m.mines_wanted_at_disruption - m.online_at_disruption);
                } else {
                    // Mines that still produce next step, as they will stand then.
                    std::vector<Mine> next;
                    for (const Mine& c : m.mines_online) {
                        if (c.end_step + 1 > mineyear + 1 && c.remaining > 0) {
                            Mine n = c;
                            n.remaining =
                                c.remaining - mine_output(c, m.rampup, mineyear + 1, messages);
                            next.push_back(n);
                        }
                    }
                    if (!next.empty())
                        m.mines_wanted -=
                            mines_to_close(next, m.rampup, mineyear + 1, m.last_reserves - target);
                }
            }
            if (target > m.assigned_to_mines && m.assigned_to_mines != m.resourceURR) {
                if (target > m.resourceURR)
                    target = m.resourceURR;
                // Idle mines first, from the back (the same records the next
                // step reopens first).
                for (auto it = m.mines_idle.rbegin(); it != m.mines_idle.rend(); ++it) {
                    m.assigned_to_mines += it->size;
                    m.mines_wanted += 1;
                    r += 1;
                    if (m.assigned_to_mines >= target)
                        break;
                }
                if (m.assigned_to_mines >= target) {
                    m.reserves = target;
                    m.last_reserves = m.reserves;
                }
                if (target > m.assigned_to_mines && m.assigned_to_mines != m.resourceURR) {
                    const NewMineSize nm = size_new_mine(m, D);
                    m.new_mine_peak = nm.peak_rate;
                    m.new_mine_size = nm.size;
                    if (m.new_mine_size > m.resourceURR - m.assigned_to_mines)
                        m.new_mine_size = m.resourceURR - m.assigned_to_mines;
                    // A mine of no size (or of no finite size) cannot be planned.
                    if (positivefinite(m.new_mine_size)) {
                        const double tprime =
                            std::ceil((target - m.assigned_to_mines) / m.new_mine_size) +
                            m.mines_wanted;
                        if ((tprime - m.mines_wanted) * m.new_mine_size + m.assigned_to_mines >
                            m.resourceURR) {
                            // The last batch takes the rest of the resource, split evenly.
                            const double n =
                                first_overshoot(m.new_mine_size, m.assigned_to_mines, m.resourceURR,
                                                tprime - std::trunc(m.mines_wanted));
                            m.mines_wanted += n;
                            m.new_mine_size = (m.resourceURR - m.assigned_to_mines) / n;
                        } else {
                            m.mines_wanted = tprime;
                        }
                        m.reserves = target;
                        m.last_reserves = m.reserves;
                        m.assigned_to_mines +=
                            (m.mines_wanted - m.mines_counted - r) * m.new_mine_size;
                    }
                }
            }
            if (m.assigned_to_mines == m.resourceURR)
                m.last_reserves = m.reserves;
        } else {
            m.reserves = target;
            m.last_reserves = m.reserves;
        }
    }

    // 3. Exhaustion: nothing projected for the next step and no mine missing.
    if (projection_at(W, static_cast<long long>(mineyear)) < 1e-7 &&
        m.mines_counted >= m.mines_wanted) {
        if (m.resourceURR - m.assigned_to_mines < 1e-7) {
            m.active = false;
        } else {
            // Everything is discovered; plan the rest of the resource.
            m.reserves = m.resourceURR;
            m.last_reserves = m.resourceURR;
            m.all_discovered = true;
            m.mines_wanted = m.mines_counted;
            for (auto it = m.mines_idle.rbegin(); it != m.mines_idle.rend(); ++it) {
                m.assigned_to_mines += it->size;
                m.mines_wanted += 1;
                r += 1;
            }
            const NewMineSize nm = size_new_mine(m, D);
            m.new_mine_peak = nm.peak_rate;
            m.new_mine_size = nm.size;
            const double n =
                positivefinite(m.new_mine_size)
                    ? first_overshoot(m.new_mine_size, m.assigned_to_mines, m.resourceURR,
                                      std::numeric_limits<double>::infinity())
                    : 0.0;
            if (positivefinite(n)) {
                m.mines_wanted += n;
                m.new_mine_size = (m.resourceURR - m.assigned_to_mines) / n;
                m.assigned_to_mines = m.resourceURR;
            } else {
                // No mine of a usable size fits the rest: the resource ends.
                m.active = false;
            }
        }
    }

    // 4. End year: nothing is produced from the next step on.
    if (m.endyear != -1) {
        const double F = in.timedelay + in.base_year + mineyear - 1;
        if (F >= m.endyear) {
            m.active = false;
            for (std::size_t i = 0; i < W.size(); ++i)
                if (static_cast<double>(i) >= std::trunc(mineyear))
                    W[i] = 0.0;
            if (in.timedelay + in.base_year >= m.endyear)
                for (double& w : W)
                    w = 0.0;
        }
    }
}

}  // namespace depletion
