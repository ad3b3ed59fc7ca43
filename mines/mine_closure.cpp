/*
 * Takes the surplus mines of a resource out of production. close_surplus_mines asks
 * choose_mines_to_close for mines_counted - mines_wanted mines, moves the shut ones to the idle
 * list, and takes what they held out of the reserves and their coming output out of the
 * projection. It needs more mines counted than wanted: with fewer it would shut none, yet still
 * set mines_wanted to mines_counted. mines_to_close follows the same order but only counts, and
 * changes nothing.
 */
#include "mines/mine_closure.h"

#include "common/ordering.h"
#include "common/projection.h"
#include "mines/mine_profile.h"
#include "mines/projection_placement.h"

namespace depletion {

namespace {

double start_step_of(const Mine& m) {
    return m.start_step;
}
double remaining_of(const Mine& m) {
    return m.remaining;
}

}  // namespace

ClosurePlan choose_mines_to_close(const std::vector<Mine>& mines, double rampup, double year,
                                  double how_many, std::ostream& messages) {
    ClosurePlan result;
    int selected = 0;

    std::vector<Mine> candidates = mines;
    stable_sort_by(candidates, start_step_of);

    // Youngest first: mines still in their ramp-up lose least by closing.
    std::vector<Mine> keep;
    keep.reserve(candidates.size());
    // Going backwards through the ascending sort also means that, of mines with the same
    // start_step, the one later in the list is chosen first.
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        if (it->start_step + rampup > year && it->end_step > year && how_many > selected) {
            ++selected;
            result.shut.push_back(*it);
        } else {
            keep.push_back(*it);
        }
    }
    candidates.swap(keep);

    // Then the most depleted of the rest.
    if (how_many > selected && !candidates.empty()) {
        keep.clear();
        stable_sort_by(candidates, remaining_of);
        for (const Mine& mine : candidates) {
            if (mine.end_step > year && mine.remaining > 0 && how_many > selected) {
                ++selected;
                result.shut.push_back(mine);
            } else {
                keep.push_back(mine);
            }
        }
        candidates.swap(keep);
    }

    if (how_many > static_cast<double>(mines.size()))
        messages << "too many mines shutting down\n";
    if (how_many > selected)
        messages << "warning too few mines removed " << selected << " " << how_many << " "
                 << mines.size() << '\n';

    // The last mine selected stays online; the caller learns what it held at
    // the start of the year.
    if (!result.shut.empty()) {
        // Copied before pop_back destroys the element. When only one mine was selected, shut ends
        // up empty and nothing closes.
        const Mine kept_back = result.shut.back();
        result.shut.pop_back();
        candidates.push_back(kept_back);
        result.held_by_kept_back =
            kept_back.remaining + mine_output(kept_back, rampup, year, messages);
    } else {
        result.held_by_kept_back = 0.0;
    }

    result.not_shut = how_many - selected;
    result.kept = std::move(candidates);
    return result;
}

double mines_to_close(const std::vector<Mine>& mines, double rampup, double year, double excess) {
    double count = 0.0;
    double sizes = 0.0;  // the sizes of the mines counted
    bool covered = false;

    std::vector<Mine> candidates = mines;
    stable_sort_by(candidates, start_step_of);

    std::vector<Mine> rest;
    rest.reserve(candidates.size());
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        if (it->start_step + rampup > year && it->end_step > year) {
            count += 1;
            sizes += it->size;
            if (sizes > excess) {
                covered = true;
                break;
            }
        } else {
            rest.push_back(*it);
        }
    }

    if (!covered && !rest.empty()) {
        stable_sort_by(rest, remaining_of);
        for (const Mine& mine : rest) {
            if (mine.end_step > year && mine.remaining > 0) {
                count += 1;
                // Adds the full size, not what the mine still holds: a mine of size 4 with 1
                // remaining counts as 4.
                sizes += mine.size;
                if (sizes > excess)
                    break;
            }
        }
    }

    // Never take every mine.
    if (count == static_cast<double>(mines.size()))
        count -= 1;
    return count;
}

void close_surplus_mines(MineResource& m, const StepYears& years, std::ostream& messages) {
    const double rampup = m.rampup;
    const double step = years.step;
    ClosurePlan plan = choose_mines_to_close(m.mines_online, rampup, step,
                                             m.mines_counted - m.mines_wanted, messages);
    // Leaves mines_wanted at mines_counted less the mines selected. With 10 counted and 7.5
    // wanted, 2.5 are asked for, three are selected, not_shut is -0.5 and mines_wanted becomes 7.
    m.mines_wanted += plan.not_shut;
    m.mines_online = std::move(plan.kept);
    // The mine kept back leaves the reserves but stays in assigned_to_mines. With 100 assigned, 10
    // held by that mine and 5 by one shut mine, reserves end at 85 and assigned_to_mines at 95.
    m.last_reserves = m.assigned_to_mines - plan.held_by_kept_back;
    m.reserves = m.assigned_to_mines - plan.held_by_kept_back;
    for (const Mine& mine : plan.shut) {
        const double held = mine_output(mine, rampup, step, messages) + mine.remaining;
        m.assigned_to_mines -= held;
        m.reserves -= held;
        m.last_reserves -= held;
        m.mines_idle.push_back(mine);
        // The idle record's size becomes what is left, because reopening runs the curve again with
        // this size.
        m.mines_idle.back().size = held;
        m.mines_idle.back().remaining = held;
    }
    // Reads plan.shut, not the idle list: the idle copies were resized above and would give other
    // rates than the curve being withdrawn.
    for (const Mine& mine : plan.shut) {
        // steps step ... end_step, indices one less
        const double end = range_end(std::trunc(mine.end_step) - 1, m.projection);
        for (long long i = years.whole_step - 1; static_cast<double>(i) <= end; ++i)
            subtract_from_projection(
                m.projection, i, mine_output(mine, rampup, static_cast<double>(i + 1), messages));
    }
}

}  // namespace depletion
