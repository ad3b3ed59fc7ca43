/*
 * Decides which mines stop when there are too many. mines_to_close turns an excess into a number
 * of mines, and choose_mines_to_close turns a number into two lists, the shut and the kept. Both
 * take mines in the same order, the youngest in ramp-up first and then those with the least
 * remaining, so a change to that order must be made in both. They sort copies and leave the
 * caller's list as it was.
 */
#include "mines/closure.h"

#include <iostream>

#include "common/ordering.h"
#include "mines/mineprofile.h"

namespace depletion {

namespace {

double starttimeof(const Mine& m) {
    return m.starttime;
}
double remainingof(const Mine& m) {
    return m.remaining;
}

}  // namespace

bool splitteronline(const Mine& a, const Mine& b) {
    return a.starttime < b.starttime;
}

bool splitterremain(const Mine& a, const Mine& b) {
    return a.remaining < b.remaining;
}

double mine_output(const Mine& m, double rampup, double y, const std::vector<double>& plateau,
                   std::ostream& messages) {
    // -1 marks a mine that was never upgraded; any other value selects the curve that also needs
    // upgradeURR and upgradeage.
    if (m.upgraded == -1)
        return mine_rate(m.mineURR, m.peakrate, rampup, m.starttime, y, plateau);
    return upgraded_mine_rate(m.mineURR, m.upgradeURR, m.peakrate, rampup, m.starttime, y, plateau,
                              m.upgradeage, messages);
}

ClosurePlan choose_mines_to_close(const std::vector<Mine>& mines, double rampup, double year,
                                  double howmany, const std::vector<double>& plateau,
                                  std::ostream& messages) {
    ClosurePlan result;
    int c = 0;  // mines selected so far

    std::vector<Mine> work = mines;
    stable_sort_by(work, starttimeof);

    // Youngest first: mines still in their ramp-up lose least by closing.
    std::vector<Mine> keep;
    keep.reserve(work.size());
    for (auto it = work.rbegin(); it != work.rend(); ++it) {
        // A start of 5 and a rampup of 3 make a mine eligible up to year 7, not in year 8. howmany
        // may be fractional and the test against c rounds it up: 2.5 selects three mines.
        if (it->starttime + rampup > year && it->endtime > year && howmany > c) {
            ++c;
            result.shut.push_back(*it);
        } else {
            keep.push_back(*it);
        }
    }
    work.swap(keep);

    // Then the most depleted of the rest.
    if (howmany > c && !work.empty()) {
        keep.clear();
        stable_sort_by(work, remainingof);
        for (const Mine& m : work) {
            if (m.endtime > year && m.remaining > 0 && howmany > c) {
                ++c;
                result.shut.push_back(m);
            } else {
                keep.push_back(m);
            }
        }
        work.swap(keep);
    }

    if (howmany > static_cast<double>(mines.size()))
        messages << "too many mines shutting down\n";
    if (howmany > c)
        messages << "warning too few mines removed " << c << " " << howmany << " " << mines.size()
                 << '\n';

    // The last mine selected stays online; the caller learns what it held at
    // the start of the year.
    if (!result.shut.empty()) {
        const Mine m = result.shut.back();
        result.shut.pop_back();
        work.push_back(m);
        // remaining is already net of this year's output, which is therefore added back.
        result.keptreserves = m.remaining + mine_output(m, rampup, year, plateau, messages);
    } else {
        result.keptreserves = 0.0;
    }

    // Positive when too few mines were eligible, negative when a fraction was rounded up: 2.5
    // asked and three selected give -0.5.
    result.unshut = howmany - c;
    result.kept = std::move(work);
    return result;
}

double mines_to_close(const std::vector<Mine>& mines, double rampup, double year, double excess,
                      const std::vector<double>& /*plateau*/) {
    double n = 0.0;
    double S = 0.0;
    bool complete = false;

    std::vector<Mine> work = mines;
    stable_sort_by(work, starttimeof);

    std::vector<Mine> rest;
    rest.reserve(work.size());
    for (auto it = work.rbegin(); it != work.rend(); ++it) {
        if (it->starttime + rampup > year && it->endtime > year) {
            n += 1;
            S += it->mineURR;
            // The mine that tips the sum is counted too. With an excess of 6 and mines of 4 each n
            // is 2; asked for 2, choose_mines_to_close leaves the second online and shuts only 4.
            if (S > excess) {
                complete = true;
                break;
            }
        } else {
            rest.push_back(*it);
        }
    }

    if (!complete && !rest.empty()) {
        stable_sort_by(rest, remainingof);
        for (const Mine& m : rest) {
            if (m.endtime > year && m.remaining > 0) {
                n += 1;
                S += m.mineURR;
                if (S > excess)
                    break;
            }
        }
    }

    // Never take every mine.
    if (n == static_cast<double>(mines.size()))
        n -= 1;
    return n;
}

}  // namespace depletion
