#include "mines/mine_step.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/ordering.h"
#include "common/projection.h"
#include "mines/mine_closure.h"
#include "mines/mine_profile.h"
#include "mines/reserve_update.h"

namespace depletion {

namespace {

// A range of projection indices whose last end may be a fraction (it ends at
// its whole part) or not finite (the range then stops at the end of the
// projection, as nothing lies beyond it).
double lastindex(double last, const std::vector<double>& W) {
    if (std::isfinite(last))
        return std::trunc(last);
    if (std::isnan(last))
        return last;
    return static_cast<double>(W.size()) - 1;
}

// Places a planned change into the projection: value v(i) at every index i
// from first to last. Under a capacity the change is first tried: the
// highest value the projection would then hold must stay within it.
template <class Value>
bool placechange(MineResource& m, long long first, double last, Value v) {
    const double end = lastindex(last, m.projection);
    if (m.capacity != -1.0) {
        for (long long i = first; static_cast<double>(i) <= end; ++i)
            m.trial_peak = std::max(m.trial_peak, v(i));
        if (!(m.capacity >= m.trial_peak))
            return false;
        m.committed_peak = m.trial_peak;
    }
    for (long long i = first; static_cast<double>(i) <= end; ++i)
        set_projection(m.projection, i, v(i));
    return true;
}

template <class T>
std::string str(const T& value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// Before a mine whose life ends in production year L is placed, the
// projection is made to cover every year up to L. A life ending more than
// kMaxMineYears past the base year is not placed: the step is stopped
// (false) and the projection stays as it is.
bool extendprojection(MineResource& m, double L, int baseyear) {
    if (L > m.last_projected_year && std::isfinite(L)) {
        if (L - baseyear > kMaxMineYears) {
            m.stop_reason = "a mine's life would run to the year " + str(L) + ", more than " +
                            str(kMaxMineYears) + " years past the base year " + str(baseyear);
            return false;
        }
        const double years = std::trunc(L) - m.last_projected_year;
        m.projection.resize(m.projection.size() + static_cast<std::size_t>(years), 0.0);
        m.last_projected_year = static_cast<int>(std::trunc(L));
    }
    return true;
}

// More mines than a run can hold, wanted or opened: the run is stopped.
bool toomanymines(MineResource& m) {
    if (std::fabs(m.mines_wanted) > kMaxMines || std::fabs(m.mines_counted) > kMaxMines) {
        m.stop_reason =
            "it would need " + str(m.mines_wanted) + " mines, more than " + str(kMaxMines);
        return true;
    }
    if (m.new_mines_opened > kMaxMines) {
        m.stop_reason =
            "it has opened " + str(m.new_mines_opened) + " mines, more than " + str(kMaxMines);
        return true;
    }
    return false;
}

bool upgradecandidate(const Mine& c, double mineyear, double rampup, double upgradeyears) {
    return c.end_step > mineyear && c.upgraded_at_age == -1 &&
           c.remaining >
               (rampup * 5 * c.peak_rate) / 2 + (c.peak_rate + c.peak_rate) * upgradeyears;
}

}  // namespace

void step_mine_resource(MineResource& m, const MineStepInputs& in,
                        const std::vector<Disruption>& disruptions, std::ostream& messages) {
    std::vector<double>& W = m.projection;
    const double rampup = m.rampup;
    const double mineyear = in.step;
    const int td = in.timedelay;
    const int by = in.base_year;
    const double D = by + mineyear - 1;       // decision year
    const double F = td + by + mineyear - 1;  // first production year of a mine opened now
    const long long step = static_cast<long long>(mineyear);
    const long long firstyearindex = static_cast<long long>(F) - td - by;
    // A stopped resource takes no further step.
    if (!m.stop_reason.empty() || toomanymines(m)) {
        m.production_this_year = projection_at(W, step - 1);
        return;
    }

    double cdef = 0.0;  // openings deferred by the capacity
    double adef = 0.0;  // their amount
    const double q =
        std::ceil(static_cast<double>(m.new_mines_opened - static_cast<int>(m.mines_idle.size())) *
                  (in.upgrade_rate * in.upgrade_signal));

    // 1. Upgrades: the fullest eligible mines get a second unit, as many as
    // the quota allows. minesbefore is free scratch here: step 2 refills it.
    if (q > 0 && !m.mines_online.empty()) {
        std::vector<Mine>& K = m.mines_before_booking;
        K.clear();
        for (auto it = m.mines_online.rbegin(); it != m.mines_online.rend(); ++it)
            if (!upgradecandidate(*it, mineyear, rampup, m.upgradeyears))
                K.push_back(*it);
        const auto cstart = static_cast<std::ptrdiff_t>(K.size());
        for (auto it = m.mines_online.rbegin(); it != m.mines_online.rend(); ++it)
            if (upgradecandidate(*it, mineyear, rampup, m.upgradeyears))
                K.push_back(*it);
        // Candidates are taken from the most remaining down.
        std::stable_sort(K.begin() + cstart, K.end(), [](const Mine& a, const Mine& b) {
            return sorts_before(a.remaining, b.remaining);
        });
        std::reverse(K.begin() + cstart, K.end());
        double u = 0.0;
        for (auto it = K.begin() + cstart; it != K.end() && u < q; ++it) {
            u += 1;
            Mine& c = *it;
            const double age = mineyear - c.start_step + 1;
            const auto v = [&](long long i) {
                const double y = static_cast<double>(i + 1);
                return upgraded_mine_rate(c.size, c.remaining, c.peak_rate, rampup, c.start_step, y,
                                          age, messages) +
                       (projection_at(W, i) -
                        mine_rate(c.size, c.peak_rate, rampup, c.start_step, y));
            };
            if (placechange(m, step - 1, std::trunc(c.end_step) - 1, v)) {
                c.held_at_upgrade = c.remaining;
                c.upgrade_age = age;
                c.upgraded_at_age = static_cast<int>(age);
            }
            // A rejected upgrade leaves peaktrial where the trial took it.
        }
        m.mines_online.swap(K);
    }

    // 2. Book this step's production; exhausted mines leave the resource.
    // minesbefore takes the list as it stands (a swap, not a copy) and the
    // booked mines are rebuilt into minesonline.
    if (!m.mines_online.empty()) {
        m.mines_before_booking.swap(m.mines_online);
        m.mines_online.clear();
        for (const Mine& c : m.mines_before_booking) {
            if (c.end_step + 1 > mineyear && c.remaining > 0) {
                m.mines_online.push_back(c);
                m.mines_online.back().remaining =
                    c.remaining - mine_output(c, rampup, mineyear, messages);
            }
        }
    }

    if (m.mines_wanted > m.mines_counted) {
        // 3. Open mines: idle ones first, from the back, then new ones.
        const double T = m.mines_wanted;
        double N = m.mines_counted;
        if (!m.mines_idle.empty()) {
            std::vector<Mine>& idle = m.mines_idle;
            const std::size_t nidle = idle.size();
            const double k =
                static_cast<double>(nidle) > T - N ? T - N : static_cast<double>(nidle);
            const auto kk = static_cast<std::size_t>(k);
            const std::size_t firsttaken = nidle - kk;
            // Records whose reopening the capacity refuses are packed at the
            // top end, in their former order.
            std::size_t top = nidle;
            for (std::size_t j = 1; j <= kk; ++j) {
                const std::size_t pos = nidle - j;
                Mine r = idle[pos];
                if (r.remaining < 0) {
                    messages << "warning remaining reserves are negative, panic if the following "
                                "is smaller than -1 "
                             << r.remaining << '\n';
                    r.remaining = 0;
                }
                const bool upgraded = r.upgraded_at_age != -1;
                const double L =
                    mine_life(r.remaining, upgraded ? r.peak_rate * 2 : r.peak_rate, rampup, F);
                if (!extendprojection(m, L, by)) {
                    m.production_this_year = projection_at(W, step - 1);
                    return;
                }
                const auto v = [&](long long i) {
                    const double x = static_cast<double>(i);
                    const double p = upgraded
                                         ? upgraded_mine_rate(r.size, r.size, r.peak_rate, rampup,
                                                              mineyear, x + 1, 0, messages)
                                         : mine_rate(r.size, r.peak_rate, rampup, r.start_step,
                                                     (x - mineyear + 1) + r.start_step);
                    return projection_at(W, i) + p;
                };
                if (placechange(m, firstyearindex, std::trunc(L) - td - by, v)) {
                    Mine o;
                    o.start_step = mineyear;
                    o.peak_rate = r.peak_rate;
                    o.size = r.size;
                    o.life_end_year = L;
                    o.held_at_upgrade = upgraded ? r.size : 0.0;
                    o.upgrade_age = 0.0;
                    o.initial_size = r.initial_size;
                    o.end_step = L - by - td + 1;
                    o.upgraded_at_age = r.upgraded_at_age;
                    o.remaining =
                        r.remaining -
                        (upgraded
                             ? upgraded_mine_rate(r.size, r.size, r.peak_rate, rampup, mineyear,
                                                  mineyear, 0, messages)
                             : mine_rate(r.size, r.peak_rate, rampup, r.start_step, r.start_step));
                    m.mines_online.push_back(o);
                } else {
                    m.trial_peak = m.committed_peak;
                    cdef += 1;
                    adef += r.size;
                    --top;
                    idle[top] = idle[pos];
                }
            }
            idle.erase(idle.begin() + static_cast<std::ptrdiff_t>(firsttaken),
                       idle.begin() + static_cast<std::ptrdiff_t>(top));
            N = static_cast<double>(nidle) + N > T ? T : N + static_cast<double>(nidle);
        }
        if (T > N) {
            const double L = mine_life(m.new_mine_size, m.new_mine_peak, rampup, F);
            if (!extendprojection(m, L, by)) {
                m.production_this_year = projection_at(W, step - 1);
                return;
            }
            Mine nm;
            nm.start_step = mineyear;
            nm.peak_rate = m.new_mine_peak;
            nm.size = m.new_mine_size;
            nm.life_end_year = L;
            nm.held_at_upgrade = 0.0;
            nm.upgrade_age = 0.0;
            nm.initial_size = m.new_mine_size;
            nm.end_step = L - by - td + 1;
            nm.remaining = m.new_mine_size -
                           mine_rate(m.new_mine_size, m.new_mine_peak, rampup, mineyear, mineyear);
            nm.upgraded_at_age = -1;
            const auto p = [&](long long i) {
                return mine_rate(m.new_mine_size, m.new_mine_peak, rampup, mineyear,
                                 static_cast<double>(i) + 1);
            };
            const double lastyearindex = std::trunc(L) - td - by;
            if (m.capacity != -1.0) {
                // One mine at a time, each tried against the capacity.
                for (double j = std::trunc(N + 1); j <= std::trunc(T); j += 1) {
                    if (placechange(m, firstyearindex, lastyearindex,
                                    [&](long long i) { return projection_at(W, i) + p(i); })) {
                        m.mines_online.push_back(nm);
                    } else {
                        m.trial_peak = m.committed_peak;
                        m.mines_idle.push_back(nm);
                        m.mines_idle.back().remaining = m.new_mine_size;
                        cdef += 1;
                        adef += m.new_mine_size;
                    }
                    m.new_mines_opened += 1;
                }
            } else {
                const double count = T - N;
                const double end = lastindex(lastyearindex, W);
                for (long long i = firstyearindex; static_cast<double>(i) <= end; ++i)
                    set_projection(W, i, projection_at(W, i) + p(i) * count);
                const auto copies = static_cast<long long>(count);
                for (long long c = 0; c < copies; ++c)
                    m.mines_online.push_back(nm);
                m.new_mines_opened += static_cast<int>(copies);
            }
        }
    } else if (m.mines_counted > m.mines_wanted) {
        // 4. Shut mines: the surplus goes idle, holding what it had at the
        // start of the step, and its future output leaves the projection.
        ClosurePlan s = choose_mines_to_close(m.mines_online, rampup, mineyear,
                                              m.mines_counted - m.mines_wanted, messages);
        m.mines_wanted += s.not_shut;
        m.mines_online = std::move(s.kept);
        m.last_reserves = m.assigned_to_mines - s.held_by_kept_back;
        m.reserves = m.assigned_to_mines - s.held_by_kept_back;
        for (const Mine& c : s.shut) {
            const double h = mine_output(c, rampup, mineyear, messages) + c.remaining;
            m.assigned_to_mines -= h;
            m.reserves -= h;
            m.last_reserves -= h;
            m.mines_idle.push_back(c);
            m.mines_idle.back().size = h;
            m.mines_idle.back().remaining = h;
        }
        for (const Mine& c : s.shut) {
            // steps mineyear ... endtime, index step - 1
            const double end = lastindex(std::trunc(c.end_step) - 1, W);
            for (long long i = step - 1; static_cast<double>(i) <= end; ++i)
                subtract_from_projection(
                    W, i, mine_output(c, rampup, static_cast<double>(i + 1), messages));
        }
    }

    // 5. Step bookkeeping: disruptions and the cumulative production.
    m.mines_counted = m.mines_wanted;
    if (m.in_disruption) {
        const Disruption* d = disruption_in_force(disruptions, m.disruption_index);
        if (d != nullptr && d->disrend == D - 1)
            m.in_disruption = false;
    }
    for (std::size_t i = 0; i < disruptions.size(); ++i) {
        if (disruptions[i].disrstart == D) {
            m.in_disruption = true;
            m.reserves_at_disruption = m.reserves;
            m.mines_wanted_at_disruption = m.mines_wanted;
            m.disruption_index = static_cast<double>(i + 1);
            m.online_at_disruption = static_cast<double>(m.mines_online.size());
        }
    }
    bool z = false;
    if (m.in_disruption) {
        const Disruption* d = disruption_in_force(disruptions, m.disruption_index);
        z = d != nullptr && d->disrend == D - 1;
    }
    const long long previous = static_cast<long long>(mineyear - 2);
    m.cumulative_production =
        mineyear == 1 ? 0.0 : m.cumulative_production + projection_at(W, previous);
    if (cdef > 0) {
        m.mines_wanted -= cdef;
        m.mines_counted -= cdef;
        z = true;
    }
    if (z) {
        m.reserves -= adef;
        m.last_reserves = m.reserves;
        m.assigned_to_mines -= adef;
    }
    if (m.discrate_changed) {
        m.cumulative_production = m.cumulative_production * m.previous_discrate / m.discrate;
        m.previous_cumulative_production = m.cumulative_production - projection_at(W, previous);
    }
    const double g = m.cumulative_production - m.previous_cumulative_production;
    m.previous_cumulative_production = m.cumulative_production;

    // 6. Reserves, new-mine sizing, exhaustion and end year.
    update_reserves(m, in, disruptions, g, messages);

    // 7. The step's production.
    m.production_this_year = projection_at(W, step - 1);
    // The mines wanted from now on must still fit in a run.
    toomanymines(m);
}

}  // namespace depletion
