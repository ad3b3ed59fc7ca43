/*
 * Brings mines into production for one step, idle ones before new ones. open_mines reopens from
 * the idle list, counts those as open and leaves the rest of the gap to open_new_mines. Both work
 * out a mine's life, check it with cover_mine_life and add its rates to the projection;
 * place_change decides whether they fit, except for new mines of a resource without a capacity.
 * Accepted mines join mines_online, while refused ones wait in mines_idle and are summed in
 * deferred. After a false result the lists may be only partly updated, so the step must not go on.
 */
#include "mines/mine_opening.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "common/projection.h"
#include "mines/mine_profile.h"
#include "mines/projection_placement.h"

namespace depletion {

namespace {

// The step's end as a step number of a mine whose life ends in life_end.
double end_step_of(double life_end, const StepYears& years) {
    // Steps count from 1 and projection indices from 0, hence the + 1. A life_end of 2040.5 with
    // base_year 1900 and timedelay 2 gives 139.5; its whole part less one is 138, the last index
    // placed for the mine.
    return life_end - years.base_year - years.timedelay + 1;
}

// Reopens up to `missing` idle mines, from the back. A reopened mine
// restarts its curve, re-based on its old start, with what it still held;
// an upgraded one runs at double rate from its restart.
bool reopen_idle_mines(MineResource& m, const StepYears& years, double missing,
                       DeferredOpenings& deferred, std::ostream& messages) {
    const double rampup = m.rampup;
    const double step = years.step;
    std::vector<Mine>& idle = m.mines_idle;
    const std::size_t idle_count = idle.size();
    const double to_reopen =
        static_cast<double>(idle_count) > missing ? missing : static_cast<double>(idle_count);
    // Drops a fraction, so 2.6 missing reopens two mines. missing must not be negative, because
    // the count is unsigned.
    const auto taken = static_cast<std::size_t>(to_reopen);
    const std::size_t first_taken = idle_count - taken;
    // Records whose reopening the capacity refuses are packed at the top
    // end, in their former order.
    std::size_t top = idle_count;
    for (std::size_t j = 1; j <= taken; ++j) {
        const std::size_t position = idle_count - j;
        Mine mine = idle[position];
        if (mine.remaining < 0) {
            messages << "warning remaining reserves are negative, panic if the following "
                        "is smaller than -1 "
                     << mine.remaining << '\n';
            // Only the copy is set to zero; if the capacity refuses the mine, its record goes back
            // to the idle list with the negative value.
            mine.remaining = 0;
        }
        const bool upgraded = mine.upgraded_at_age != -1;
        const double life_end =
            mine_life(mine.remaining, upgraded ? mine.peak_rate * 2 : mine.peak_rate, rampup,
                      years.first_production_year);
        if (!cover_mine_life(m, life_end, years.base_year))
            return false;
        // Gives the whole new projection value, not just the mine's share. Without an upgrade the
        // time is shifted back to the old curve: with an old start_step of 5 and a reopening in
        // step 20, index 19 reads the curve at 5 and index 20 at 6.
        const auto reopened_value = [&](long long i) {
            const double index = static_cast<double>(i);
            const double rate = upgraded
                                    ? upgraded_mine_rate(mine.size, mine.size, mine.peak_rate,
                                                         rampup, step, index + 1, 0, messages)
                                    : mine_rate(mine.size, mine.peak_rate, rampup, mine.start_step,
                                                (index - step + 1) + mine.start_step);
            return projection_at(m.projection, i) + rate;
        };
        if (place_change(m, years.first_production_index,
                         std::trunc(life_end) - years.timedelay - years.base_year,
                         reopened_value)) {
            Mine reopened;
            reopened.start_step = step;
            reopened.peak_rate = mine.peak_rate;
            reopened.size = mine.size;
            reopened.life_end_year = life_end;
            // Together with upgrade_age 0 and the upgraded_at_age carried over, this describes the
            // same curve as the one just placed: the whole size, upgraded from the restart.
            reopened.held_at_upgrade = upgraded ? mine.size : 0.0;
            reopened.upgrade_age = 0.0;
            reopened.initial_size = mine.initial_size;
            reopened.end_step = end_step_of(life_end, years);
            reopened.upgraded_at_age = mine.upgraded_at_age;
            // The output of the opening step is taken off at once, since remaining is what is left
            // after the booked steps; closing a mine relies on this when it adds the step's output
            // back.
            reopened.remaining =
                mine.remaining - (upgraded
                                      ? upgraded_mine_rate(mine.size, mine.size, mine.peak_rate,
                                                           rampup, step, step, 0, messages)
                                      : mine_rate(mine.size, mine.peak_rate, rampup,
                                                  mine.start_step, mine.start_step));
            m.mines_online.push_back(reopened);
        } else {
            m.trial_peak = m.committed_peak;
            deferred.count += 1;
            deferred.size += mine.size;
            --top;
            // top is never below position, so no record still to be read is overwritten. With idle
            // A B C D E, three taken and E and C refused, these two end in the last places and the
            // erase leaves A B C E.
            idle[top] = idle[position];
        }
    }
    idle.erase(idle.begin() + static_cast<std::ptrdiff_t>(first_taken),
               idle.begin() + static_cast<std::ptrdiff_t>(top));
    return true;
}

// Opens new mines of the current size and peak rate, numbered counted + 1
// up to wanted.
bool open_new_mines(MineResource& m, const StepYears& years, double counted, double wanted,
                    DeferredOpenings& deferred) {
    const double rampup = m.rampup;
    const double step = years.step;
    const double life_end =
        mine_life(m.new_mine_size, m.new_mine_peak, rampup, years.first_production_year);
    if (!cover_mine_life(m, life_end, years.base_year))
        return false;
    Mine mine;
    mine.start_step = step;
    mine.peak_rate = m.new_mine_peak;
    mine.size = m.new_mine_size;
    mine.life_end_year = life_end;
    mine.held_at_upgrade = 0.0;
    mine.upgrade_age = 0.0;
    mine.initial_size = m.new_mine_size;
    mine.end_step = end_step_of(life_end, years);
    mine.remaining =
        m.new_mine_size - mine_rate(m.new_mine_size, m.new_mine_peak, rampup, step, step);
    mine.upgraded_at_age = -1;
    const auto rate_at = [&](long long i) {
        return mine_rate(m.new_mine_size, m.new_mine_peak, rampup, step,
                         static_cast<double>(i) + 1);
    };
    const double last_index = std::trunc(life_end) - years.timedelay - years.base_year;
    // A capacity of -1 means none: the other branch tries nothing and defers nothing. With 7
    // counted and 9 wanted, the loop below runs for mines 8 and 9.
    if (m.capacity != -1.0) {
        // One mine at a time, each tried against the capacity.
        for (double j = std::trunc(counted + 1); j <= std::trunc(wanted); j += 1) {
            if (place_change(m, years.first_production_index, last_index, [&](long long i) {
                    return projection_at(m.projection, i) + rate_at(i);
                })) {
                m.mines_online.push_back(mine);
            } else {
                m.trial_peak = m.committed_peak;
                m.mines_idle.push_back(mine);
                // A refused mine has produced nothing, so it waits with its full size; the copied
                // remaining was already less the first step's output.
                m.mines_idle.back().remaining = m.new_mine_size;
                deferred.count += 1;
                deferred.size += m.new_mine_size;
            }
            // Refused mines are counted here too.
            m.new_mines_opened += 1;
        }
    } else {
        // All at once, as one addition of count times a mine's rate: adding
        // them one at a time would round differently.
        const double count = wanted - counted;
        const double end = range_end(last_index, m.projection);
        for (long long i = years.first_production_index; static_cast<double>(i) <= end; ++i)
            set_projection(m.projection, i, projection_at(m.projection, i) + rate_at(i) * count);
        const auto copies = static_cast<long long>(count);
        for (long long c = 0; c < copies; ++c)
            m.mines_online.push_back(mine);
        m.new_mines_opened += static_cast<int>(copies);
    }
    return true;
}

}  // namespace

bool open_mines(MineResource& m, const StepYears& years, DeferredOpenings& deferred,
                std::ostream& messages) {
    const double wanted = m.mines_wanted;
    double counted = m.mines_counted;
    if (!m.mines_idle.empty()) {
        // Read before the call, because reopening shrinks the idle list.
        const auto idle_count = static_cast<double>(m.mines_idle.size());
        if (!reopen_idle_mines(m, years, wanted - counted, deferred, messages))
            return false;
        // Refused idle mines count as well, so no new mine is opened in their place. With 4
        // counted, 9 wanted and 3 idle, counted becomes 7 and two new mines follow.
        counted = idle_count + counted > wanted ? wanted : counted + idle_count;
    }
    if (wanted > counted)
        return open_new_mines(m, years, counted, wanted, deferred);
    return true;
}

}  // namespace depletion
