#include "mines/reserves.h"

#include <cmath>
#include <limits>
#include <vector>

#include "common/projection.h"
#include "mines/closure.h"

namespace depletion {

namespace {

bool positivefinite(double x) {
    return x > 0 && std::isfinite(x);
}

}  // namespace

NewMineSize size_new_mine(const MineResource& m, double D) {
    NewMineSize nm;
    // Peak rates move from earlypeak to latepeak around peakmidyear.
    nm.minepeak =
        std::tanh((D - m.peakmidyear) * m.peaksteepness) * (m.latepeak - m.earlypeak) / 2 +
        (m.earlypeak + m.latepeak) / 2;
    // The life follows the peak rate, interpolated in its logarithm.
    if (m.earlypeak != m.latepeak)
        nm.life = std::log10(nm.minepeak / m.latepeak) / std::log10(m.earlypeak / m.latepeak) *
                      (m.earlylife - m.latelife) +
                  m.latelife;
    else
        nm.life = (m.earlylife + m.latelife) / 2;
    if (nm.life > 2 * m.rampup)
        nm.minesize = (nm.life - m.rampup) * nm.minepeak;
    else
        nm.minesize = nm.minepeak * nm.life / (2 * m.rampup);
    return nm;
}

double first_overshoot(double minesize, double minesURR, double resourceURR, double bound) {
    const auto over = [&](double n) { return minesize * n + minesURR > resourceURR; };
    if (!(bound > 1) || over(1))
        return 1;
    // Find an upper end that overshoots, starting from the estimate.
    double hi = std::floor((resourceURR - minesURR) / minesize) + 1;
    if (!(hi >= 2))
        hi = 2;
    if (hi > bound)
        hi = bound;
    double lo = 1;
    while (!over(hi)) {
        if (!(hi < bound))
            return bound;
        lo = hi;
        hi = hi * 2 < bound ? hi * 2 : bound;
    }
    // over(lo) is false and over(hi) true: narrow down to the first n.
    while (hi - lo > 1) {
        const double mid = std::floor(lo + (hi - lo) / 2);
        if (!(mid > lo && mid < hi))
            break;
        if (over(mid))
            hi = mid;
        else
            lo = mid;
    }
    return hi;
}

void update_reserves(MineResource& m, const MineStepInputs& in,
                     const std::vector<Disruption>& disruptions, double g, std::ostream& messages) {
    std::vector<double>& W = m.resourceproj;
    const double mineyear = in.mineyear;
    const double D = in.baseyear + mineyear - 1;  // decision year of this step
    double r = 0.0;                               // idle mines brought back

    // 1. The target of the reserves.
    bool hastarget = true;
    bool disruptionrule = false;
    double f = 0.0;
    double target = 0.0;
    const Disruption* d =
        m.disrupted != 0 ? disruption_in_force(disruptions, m.disrindex) : nullptr;
    if (m.disrupted != 0 && d != nullptr) {
        f = ((D - d->disrstart) * (d->disrfactor - d->disrlevel)) / (d->disrend - d->disrstart) +
            d->disrlevel;
        target = f * m.reservesatdisr;
        disruptionrule = true;
    } else if (!m.alldiscovered) {
        const double e = std::exp(-m.discrate * (g / m.resourceURR));
        target = ((m.discasymptote - e * m.discasymptote) / m.reserves + e + in.reservegrowth) *
                 m.reserves;
    } else {
        hastarget = false;
    }

    // 2. Follow the target with the number of mines wanted.
    if (hastarget) {
        if (m.reservesbefore > target || target > m.minesURR) {
            if (m.reservesbefore > target) {
                if (disruptionrule) {
                    m.minestarget =
                        std::ceil(f * m.onlineatdisr) + (m.minesatdisr - m.onlineatdisr);
                } else {
                    // Mines that still produce next step, as they will stand then.
                    std::vector<Mine> next;
                    for (const Mine& c : m.minesonline) {
                        if (c.endtime + 1 > mineyear + 1 && c.remaining > 0) {
                            Mine n = c;
                            n.remaining = c.remaining - mine_output(c, m.rampup, mineyear + 1,
                                                                    m.plateau, messages);
                            next.push_back(n);
                        }
                    }
                    if (!next.empty())
                        m.minestarget -= mines_to_close(next, m.rampup, mineyear + 1,
                                                        m.reservesbefore - target, m.plateau);
                }
            }
            if (target > m.minesURR && m.minesURR != m.resourceURR) {
                if (target > m.resourceURR)
                    target = m.resourceURR;
                // Idle mines first, from the back (the same records the next
                // step reopens first).
                for (auto it = m.minesidle.rbegin(); it != m.minesidle.rend(); ++it) {
                    m.minesURR += it->mineURR;
                    m.minestarget += 1;
                    r += 1;
                    if (m.minesURR >= target)
                        break;
                }
                if (m.minesURR >= target) {
                    m.reserves = target;
                    m.reservesbefore = m.reserves;
                }
                if (target > m.minesURR && m.minesURR != m.resourceURR) {
                    const NewMineSize nm = size_new_mine(m, D);
                    m.minepeak = nm.minepeak;
                    m.minesize = nm.minesize;
                    if (m.minesize > m.resourceURR - m.minesURR)
                        m.minesize = m.resourceURR - m.minesURR;
                    // A mine of no size (or of no finite size) cannot be planned.
                    if (positivefinite(m.minesize)) {
                        const double tprime =
                            std::ceil((target - m.minesURR) / m.minesize) + m.minestarget;
                        if ((tprime - m.minestarget) * m.minesize + m.minesURR > m.resourceURR) {
                            // The last batch takes the rest of the resource, split evenly.
                            const double n = first_overshoot(m.minesize, m.minesURR, m.resourceURR,
                                                             tprime - std::trunc(m.minestarget));
                            m.minestarget += n;
                            m.minesize = (m.resourceURR - m.minesURR) / n;
                        } else {
                            m.minestarget = tprime;
                        }
                        m.reserves = target;
                        m.reservesbefore = m.reserves;
                        m.minesURR += (m.minestarget - m.minesnow - r) * m.minesize;
                    }
                }
            }
            if (m.minesURR == m.resourceURR)
                m.reservesbefore = m.reserves;
        } else {
            m.reserves = target;
            m.reservesbefore = m.reserves;
        }
    }

    // 3. Exhaustion: nothing projected for the next step and no mine missing.
    if (projection_at(W, static_cast<long long>(mineyear)) < 1e-7 && m.minesnow >= m.minestarget) {
        if (m.resourceURR - m.minesURR < 1e-7) {
            m.active = false;
        } else {
            // Everything is discovered; plan the rest of the resource.
            m.reserves = m.resourceURR;
            m.reservesbefore = m.resourceURR;
            m.alldiscovered = true;
            m.minestarget = m.minesnow;
            for (auto it = m.minesidle.rbegin(); it != m.minesidle.rend(); ++it) {
                m.minesURR += it->mineURR;
                m.minestarget += 1;
                r += 1;
            }
            const NewMineSize nm = size_new_mine(m, D);
            m.minepeak = nm.minepeak;
            m.minesize = nm.minesize;
            const double n = positivefinite(m.minesize)
                                 ? first_overshoot(m.minesize, m.minesURR, m.resourceURR,
                                                   std::numeric_limits<double>::infinity())
                                 : 0.0;
            if (positivefinite(n)) {
                m.minestarget += n;
                m.minesize = (m.resourceURR - m.minesURR) / n;
                m.minesURR = m.resourceURR;
            } else {
                // No mine of a usable size fits the rest: the resource ends.
                m.active = false;
            }
        }
    }

    // 4. End year: nothing is produced from the next step on.
    if (m.endyear != -1) {
        const double F = in.timedelay + in.baseyear + mineyear - 1;
        if (F >= m.endyear) {
            m.active = false;
            for (std::size_t i = 0; i < W.size(); ++i)
                if (static_cast<double>(i) >= std::trunc(mineyear))
                    W[i] = 0.0;
            if (in.timedelay + in.baseyear >= m.endyear)
                for (double& w : W)
                    w = 0.0;
        }
    }
}

}  // namespace depletion
