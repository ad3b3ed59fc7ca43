#include "mines/closure.h"

#include <iostream>

#include "common/ordering.h"
#include "mines/mineprofile.h"

namespace depletion {

namespace {

double starttimeof(const cmines& m) {
    return m.starttime;
}
double remainingof(const cmines& m) {
    return m.remaining;
}

}  // namespace

bool splitteronline(const cmines& a, const cmines& b) {
    return a.starttime < b.starttime;
}

bool splitterremain(const cmines& a, const cmines& b) {
    return a.remaining < b.remaining;
}

double mineproduction(const cmines& m, double rampup, double y,
                      const std::vector<double>& plateau) {
    if (m.upgraded == -1)
        return prodmineattimet(m.mineURR, m.peakrate, rampup, m.starttime, y, plateau);
    return upgradprodattimet(m.mineURR, m.upgradeURR, m.peakrate, rampup, m.starttime, y, plateau,
                             m.upgradeage);
}

shutty shuttingmines(const std::vector<cmines>& mines, double rampup, double year, double howmany,
                     const std::vector<double>& plateau) {
    shutty result;
    int c = 0;  // mines selected so far

    std::vector<cmines> work = mines;
    stablesortby(work, starttimeof);

    // Youngest first: mines still in their ramp-up lose least by closing.
    std::vector<cmines> keep;
    keep.reserve(work.size());
    for (auto it = work.rbegin(); it != work.rend(); ++it) {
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
        stablesortby(work, remainingof);
        for (const cmines& m : work) {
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
        std::cout << "too many mines shutting down\n";
    if (howmany > c)
        std::cout << "warning too few mines removed " << c << " " << howmany << " " << mines.size()
                  << '\n';

    // The last mine selected stays online; the caller learns what it held at
    // the start of the year.
    if (!result.shut.empty()) {
        const cmines m = result.shut.back();
        result.shut.pop_back();
        work.push_back(m);
        result.keptreserves = m.remaining + mineproduction(m, rampup, year, plateau);
    } else {
        result.keptreserves = 0.0;
    }

    result.unshut = howmany - c;
    result.kept = std::move(work);
    return result;
}

double howmanyminestoremove(const std::vector<cmines>& mines, double rampup, double year,
                            double excess, const std::vector<double>& /*plateau*/) {
    double n = 0.0;
    double S = 0.0;
    bool complete = false;

    std::vector<cmines> work = mines;
    stablesortby(work, starttimeof);

    std::vector<cmines> rest;
    rest.reserve(work.size());
    for (auto it = work.rbegin(); it != work.rend(); ++it) {
        if (it->starttime + rampup > year && it->endtime > year) {
            n += 1;
            S += it->mineURR;
            if (S > excess) {
                complete = true;
                break;
            }
        } else {
            rest.push_back(*it);
        }
    }

    if (!complete && !rest.empty()) {
        stablesortby(rest, remainingof);
        for (const cmines& m : rest) {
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
