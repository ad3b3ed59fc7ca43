#include "mines/minestep.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/ordering.h"
#include "common/projection.h"
#include "mines/mineprofile.h"
#include "mines/reserves.h"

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
    const double end = lastindex(last, m.resourceproj);
    if (m.capacity != -1.0) {
        for (long long i = first; static_cast<double>(i) <= end; ++i)
            m.peaktrial = std::max(m.peaktrial, v(i));
        if (!(m.capacity >= m.peaktrial))
            return false;
        m.peakcommitted = m.peaktrial;
    }
    for (long long i = first; static_cast<double>(i) <= end; ++i)
        set_projection(m.resourceproj, i, v(i));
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
    if (L > m.lastprojyear && std::isfinite(L)) {
        if (L - baseyear > kMaxMineYears) {
            m.stopreason = "a mine's life would run to the year " + str(L) + ", more than " +
                           str(kMaxMineYears) + " years past the base year " + str(baseyear);
            return false;
        }
        const double years = std::trunc(L) - m.lastprojyear;
        m.resourceproj.resize(m.resourceproj.size() + static_cast<std::size_t>(years), 0.0);
        m.lastprojyear = static_cast<int>(std::trunc(L));
    }
    return true;
}

// More mines than a run can hold, wanted or opened: the run is stopped.
bool toomanymines(MineResource& m) {
    if (std::fabs(m.minestarget) > kMaxMines || std::fabs(m.minesnow) > kMaxMines) {
        m.stopreason =
            "it would need " + str(m.minestarget) + " mines, more than " + str(kMaxMines);
        return true;
    }
    if (m.minesopened > kMaxMines) {
        m.stopreason =
            "it has opened " + str(m.minesopened) + " mines, more than " + str(kMaxMines);
        return true;
    }
    return false;
}

bool upgradecandidate(const Mine& c, double mineyear, double rampup, double upgradeyears) {
    return c.endtime > mineyear && c.upgraded == -1 &&
           c.remaining > (rampup * 5 * c.peakrate) / 2 + (c.peakrate + c.peakrate) * upgradeyears;
}

}  // namespace

void step_mine_resource(MineResource& m, const MineStepInputs& in,
                        const std::vector<Disruption>& disruptions, std::ostream& messages) {
    std::vector<double>& W = m.resourceproj;
    const std::vector<double>& plateau = m.plateau;
    const double rampup = m.rampup;
    const double mineyear = in.mineyear;
    const int td = in.timedelay;
    const int by = in.baseyear;
    const double D = by + mineyear - 1;       // decision year
    const double F = td + by + mineyear - 1;  // first production year of a mine opened now
    const long long step = static_cast<long long>(mineyear);
    const long long firstyearindex = static_cast<long long>(F) - td - by;
    // A stopped resource takes no further step.
    if (!m.stopreason.empty() || toomanymines(m)) {
        m.prodthisyear = projection_at(W, step - 1);
        return;
    }

    double cdef = 0.0;  // openings deferred by the capacity
    double adef = 0.0;  // their amount
    const double q =
        std::ceil(static_cast<double>(m.minesopened - static_cast<int>(m.minesidle.size())) *
                  (in.upgraderate * in.upgradesignal));

    // 1. Upgrades: the fullest eligible mines get a second unit, as many as
    // the quota allows. minesbefore is free scratch here: step 2 refills it.
    if (q > 0 && !m.minesonline.empty()) {
        std::vector<Mine>& K = m.minesbefore;
        K.clear();
        for (auto it = m.minesonline.rbegin(); it != m.minesonline.rend(); ++it)
            if (!upgradecandidate(*it, mineyear, rampup, m.upgradeyears))
                K.push_back(*it);
        const auto cstart = static_cast<std::ptrdiff_t>(K.size());
        for (auto it = m.minesonline.rbegin(); it != m.minesonline.rend(); ++it)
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
            const double age = mineyear - c.starttime + 1;
            const auto v = [&](long long i) {
                const double y = static_cast<double>(i + 1);
                return upgraded_mine_rate(c.mineURR, c.remaining, c.peakrate, rampup, c.starttime,
                                          y, plateau, age, messages) +
                       (projection_at(W, i) -
                        mine_rate(c.mineURR, c.peakrate, rampup, c.starttime, y, plateau));
            };
            if (placechange(m, step - 1, std::trunc(c.endtime) - 1, v)) {
                c.upgradeURR = c.remaining;
                c.upgradeage = age;
                c.upgraded = static_cast<int>(age);
            }
            // A rejected upgrade leaves peaktrial where the trial took it.
        }
        m.minesonline.swap(K);
    }

    // 2. Book this step's production; exhausted mines leave the resource.
    // minesbefore takes the list as it stands (a swap, not a copy) and the
    // booked mines are rebuilt into minesonline.
    if (!m.minesonline.empty()) {
        m.minesbefore.swap(m.minesonline);
        m.minesonline.clear();
        for (const Mine& c : m.minesbefore) {
            if (c.endtime + 1 > mineyear && c.remaining > 0) {
                m.minesonline.push_back(c);
                m.minesonline.back().remaining =
                    c.remaining - mine_output(c, rampup, mineyear, plateau, messages);
            }
        }
    }

    if (m.minestarget > m.minesnow) {
        // 3. Open mines: idle ones first, from the back, then new ones.
        const double T = m.minestarget;
        double N = m.minesnow;
        if (!m.minesidle.empty()) {
            std::vector<Mine>& idle = m.minesidle;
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
                const bool upgraded = r.upgraded != -1;
                const double L = mine_life(r.remaining, upgraded ? r.peakrate * 2 : r.peakrate,
                                           rampup, F, plateau);
                if (!extendprojection(m, L, by)) {
                    m.prodthisyear = projection_at(W, step - 1);
                    return;
                }
                const auto v = [&](long long i) {
                    const double x = static_cast<double>(i);
                    const double p =
                        upgraded ? upgraded_mine_rate(r.mineURR, r.mineURR, r.peakrate, rampup,
                                                      mineyear, x + 1, plateau, 0, messages)
                                 : mine_rate(r.mineURR, r.peakrate, rampup, r.starttime,
                                             (x - mineyear + 1) + r.starttime, plateau);
                    return projection_at(W, i) + p;
                };
                if (placechange(m, firstyearindex, std::trunc(L) - td - by, v)) {
                    Mine o;
                    o.starttime = mineyear;
                    o.peakrate = r.peakrate;
                    o.mineURR = r.mineURR;
                    o.lifeend = L;
                    o.upgradeURR = upgraded ? r.mineURR : 0.0;
                    o.upgradeage = 0.0;
                    o.initialURR = r.initialURR;
                    o.endtime = L - by - td + 1;
                    o.upgraded = r.upgraded;
                    o.remaining =
                        r.remaining -
                        (upgraded ? upgraded_mine_rate(r.mineURR, r.mineURR, r.peakrate, rampup,
                                                       mineyear, mineyear, plateau, 0, messages)
                                  : mine_rate(r.mineURR, r.peakrate, rampup, r.starttime,
                                              r.starttime, plateau));
                    m.minesonline.push_back(o);
                } else {
                    m.peaktrial = m.peakcommitted;
                    cdef += 1;
                    adef += r.mineURR;
                    --top;
                    idle[top] = idle[pos];
                }
            }
            idle.erase(idle.begin() + static_cast<std::ptrdiff_t>(firsttaken),
                       idle.begin() + static_cast<std::ptrdiff_t>(top));
            N = static_cast<double>(nidle) + N > T ? T : N + static_cast<double>(nidle);
        }
        if (T > N) {
            const double L = mine_life(m.minesize, m.minepeak, rampup, F, plateau);
            if (!extendprojection(m, L, by)) {
                m.prodthisyear = projection_at(W, step - 1);
                return;
            }
            Mine nm;
            nm.starttime = mineyear;
            nm.peakrate = m.minepeak;
            nm.mineURR = m.minesize;
            nm.lifeend = L;
            nm.upgradeURR = 0.0;
            nm.upgradeage = 0.0;
            nm.initialURR = m.minesize;
            nm.endtime = L - by - td + 1;
            nm.remaining =
                m.minesize - mine_rate(m.minesize, m.minepeak, rampup, mineyear, mineyear, plateau);
            nm.upgraded = -1;
            const auto p = [&](long long i) {
                return mine_rate(m.minesize, m.minepeak, rampup, mineyear,
                                 static_cast<double>(i) + 1, plateau);
            };
            const double lastyearindex = std::trunc(L) - td - by;
            if (m.capacity != -1.0) {
                // One mine at a time, each tried against the capacity.
                for (double j = std::trunc(N + 1); j <= std::trunc(T); j += 1) {
                    if (placechange(m, firstyearindex, lastyearindex,
                                    [&](long long i) { return projection_at(W, i) + p(i); })) {
                        m.minesonline.push_back(nm);
                    } else {
                        m.peaktrial = m.peakcommitted;
                        m.minesidle.push_back(nm);
                        m.minesidle.back().remaining = m.minesize;
                        cdef += 1;
                        adef += m.minesize;
                    }
                    m.minesopened += 1;
                }
            } else {
                const double count = T - N;
                const double end = lastindex(lastyearindex, W);
                for (long long i = firstyearindex; static_cast<double>(i) <= end; ++i)
                    set_projection(W, i, projection_at(W, i) + p(i) * count);
                const auto copies = static_cast<long long>(count);
                for (long long c = 0; c < copies; ++c)
                    m.minesonline.push_back(nm);
                m.minesopened += static_cast<int>(copies);
            }
        }
    } else if (m.minesnow > m.minestarget) {
        // 4. Shut mines: the surplus goes idle, holding what it had at the
        // start of the step, and its future output leaves the projection.
        m.shutbefore = m.shuttotal;
        m.shuttotal += m.minesnow - m.minestarget;
        ClosurePlan s = choose_mines_to_close(m.minesonline, rampup, mineyear,
                                              m.minesnow - m.minestarget, plateau, messages);
        m.minestarget += s.unshut;
        m.shuttotal -= s.unshut;
        m.minesonline = std::move(s.kept);
        m.reservesbefore = m.minesURR - s.keptreserves;
        m.reserves = m.minesURR - s.keptreserves;
        for (const Mine& c : s.shut) {
            const double h = mine_output(c, rampup, mineyear, plateau, messages) + c.remaining;
            m.minesURR -= h;
            m.reserves -= h;
            m.reservesbefore -= h;
            m.minesidle.push_back(c);
            m.minesidle.back().mineURR = h;
            m.minesidle.back().remaining = h;
        }
        m.shutcount += static_cast<double>(s.shut.size());
        for (const Mine& c : s.shut) {
            // steps mineyear ... endtime, index step - 1
            const double end = lastindex(std::trunc(c.endtime) - 1, W);
            for (long long i = step - 1; static_cast<double>(i) <= end; ++i)
                subtract_from_projection(
                    W, i, mine_output(c, rampup, static_cast<double>(i + 1), plateau, messages));
        }
    }

    // 5. Step bookkeeping: disruptions and the cumulative production.
    m.minesnow = m.minestarget;
    m.disruptedbefore = m.disrupted != 0;
    if (m.disrupted != 0) {
        const Disruption* d = disruption_in_force(disruptions, m.disrindex);
        if (d != nullptr && d->disrend == D - 1)
            m.disrupted = 0;
    }
    for (std::size_t i = 0; i < disruptions.size(); ++i) {
        if (disruptions[i].disrstart == D) {
            m.disrupted = 1;
            m.undisrupted = false;
            m.reservesatdisr = m.reserves;
            m.minesatdisr = m.minestarget;
            m.disrindex = static_cast<double>(i + 1);
            m.onlineatdisr = static_cast<double>(m.minesonline.size());
        }
    }
    bool z = false;
    if (m.disrupted != 0) {
        const Disruption* d = disruption_in_force(disruptions, m.disrindex);
        z = d != nullptr && d->disrend == D - 1;
    }
    const long long previous = static_cast<long long>(mineyear - 2);
    m.cumprod = mineyear == 1 ? 0.0 : m.cumprod + projection_at(W, previous);
    if (cdef > 0) {
        m.minestarget -= cdef;
        m.minesnow -= cdef;
        z = true;
    }
    if (z) {
        m.reserves -= adef;
        m.reservesbefore = m.reserves;
        m.minesURR -= adef;
    }
    if (m.discratechanged) {
        m.cumprod = m.cumprod * m.discrateold / m.discrate;
        m.cumprodbefore = m.cumprod - projection_at(W, previous);
    }
    const double g = m.cumprod - m.cumprodbefore;
    m.cumprodbefore = m.cumprod;

    // 6. Reserves, new-mine sizing, exhaustion and end year.
    update_reserves(m, in, disruptions, g, messages);

    // 7. The step's production.
    m.prodthisyear = projection_at(W, step - 1);
    // The mines wanted from now on must still fit in a run.
    toomanymines(m);
}

}  // namespace depletion
