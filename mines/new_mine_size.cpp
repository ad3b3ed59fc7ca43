#include "mines/new_mine_size.h"

#include <cmath>

namespace depletion {

// The first mine of a resource is sized by set_up_mine (simulation/) from
// the same formulas with the terms of the peak rate in another order; the
// two orders can differ in the last bit, and both stay as they are.
NewMineSize size_new_mine(const MineResource& m, double decision_year) {
    NewMineSize sized;
    // Peak rates move from earlypeak to latepeak around peakmidyear.
    sized.peak_rate = std::tanh((decision_year - m.peakmidyear) * m.peaksteepness) *
                          (m.latepeak - m.earlypeak) / 2 +
                      (m.earlypeak + m.latepeak) / 2;
    // The life follows the peak rate, interpolated in its logarithm.
    if (m.earlypeak != m.latepeak)
        sized.life = std::log10(sized.peak_rate / m.latepeak) /
                         std::log10(m.earlypeak / m.latepeak) * (m.earlylife - m.latelife) +
                     m.latelife;
    else
        sized.life = (m.earlylife + m.latelife) / 2;
    if (sized.life > 2 * m.rampup)
        sized.size = (sized.life - m.rampup) * sized.peak_rate;
    else
        sized.size = sized.peak_rate * sized.life / (2 * m.rampup);
    return sized;
}

double first_overshoot(double mine_size, double assigned, double resourceURR, double bound) {
    const auto overshoots = [&](double n) { return mine_size * n + assigned > resourceURR; };
    if (!(bound > 1) || overshoots(1))
        return 1;
    // Find an upper end that overshoots, starting from the estimate.
    double hi = std::floor((resourceURR - assigned) / mine_size) + 1;
    if (!(hi >= 2))
        hi = 2;
    if (hi > bound)
        hi = bound;
    double lo = 1;
    while (!overshoots(hi)) {
        if (!(hi < bound))
            return bound;
        lo = hi;
        hi = hi * 2 < bound ? hi * 2 : bound;
    }
    // overshoots(lo) is false and overshoots(hi) true: narrow down to the first n.
    while (hi - lo > 1) {
        const double mid = std::floor(lo + (hi - lo) / 2);
        if (!(mid > lo && mid < hi))
            break;
        if (overshoots(mid))
            hi = mid;
        else
            lo = mid;
    }
    return hi;
}

}  // namespace depletion
