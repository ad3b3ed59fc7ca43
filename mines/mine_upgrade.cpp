#include "mines/mine_upgrade.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "common/ordering.h"
#include "common/projection.h"
#include "mines/mine_profile.h"
#include "mines/projection_placement.h"

namespace depletion {

namespace {

// Worth upgrading: still producing, not upgraded yet, and holding two and a
// half ramps of output plus upgradeyears years at twice its peak rate.
bool is_upgrade_candidate(const Mine& mine, double step, double rampup, double upgradeyears) {
    return mine.end_step > step && mine.upgraded_at_age == -1 &&
           mine.remaining >
               (rampup * 5 * mine.peak_rate) / 2 + (mine.peak_rate + mine.peak_rate) * upgradeyears;
}

}  // namespace

void upgrade_mines(MineResource& m, const MineStepInputs& in, const StepYears& years,
                   std::ostream& messages) {
    const double quota =
        std::ceil(static_cast<double>(m.new_mines_opened - static_cast<int>(m.mines_idle.size())) *
                  (in.upgrade_rate * in.upgrade_signal));
    if (!(quota > 0) || m.mines_online.empty())
        return;
    const double rampup = m.rampup;
    const double step = years.step;
    // The online mines from the back, non-candidates first; mines_before_booking
    // is free scratch here (the booking refills it).
    std::vector<Mine>& reordered = m.mines_before_booking;
    reordered.clear();
    for (auto it = m.mines_online.rbegin(); it != m.mines_online.rend(); ++it)
        if (!is_upgrade_candidate(*it, step, rampup, m.upgradeyears))
            reordered.push_back(*it);
    const auto first_candidate = static_cast<std::ptrdiff_t>(reordered.size());
    for (auto it = m.mines_online.rbegin(); it != m.mines_online.rend(); ++it)
        if (is_upgrade_candidate(*it, step, rampup, m.upgradeyears))
            reordered.push_back(*it);
    // Candidates are taken from the most remaining down.
    std::stable_sort(
        reordered.begin() + first_candidate, reordered.end(),
        [](const Mine& a, const Mine& b) { return sorts_before(a.remaining, b.remaining); });
    std::reverse(reordered.begin() + first_candidate, reordered.end());
    double tried = 0.0;
    for (auto it = reordered.begin() + first_candidate; it != reordered.end() && tried < quota;
         ++it) {
        tried += 1;
        Mine& mine = *it;
        const double age = step - mine.start_step + 1;
        // The upgraded curve replaces the old one from this step to the mine's end
        // (the old rate is taken off the projection before the new one is added
        // to it: the results depend on that order to the bit).
        const auto upgraded_value = [&](long long i) {
            const double step_at_index = static_cast<double>(i + 1);
            return upgraded_mine_rate(mine.size, mine.remaining, mine.peak_rate, rampup,
                                      mine.start_step, step_at_index, age, messages) +
                   (projection_at(m.projection, i) -
                    mine_rate(mine.size, mine.peak_rate, rampup, mine.start_step, step_at_index));
        };
        if (place_change(m, years.whole_step - 1, std::trunc(mine.end_step) - 1, upgraded_value)) {
            mine.held_at_upgrade = mine.remaining;
            mine.upgrade_age = age;
            mine.upgraded_at_age = static_cast<int>(age);
        }
    }
    m.mines_online.swap(reordered);
}

}  // namespace depletion
