#include "fields/fieldstep.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iostream>
#include <iterator>

#include "common/projection.h"
#include "fields/wellprofile.h"

namespace depletion {

namespace {

// The well curve of this resource and the year frames of one field step.
struct stepframe {
    const wellinputs& in;
    int discyear;
    long long t;  // the simulated year

    // production in year y of a well of size U that started in year s
    double prod(double U, double s, double y) const {
        return prodwellattimet(U, U * in.declinefraction, U * in.peakfraction, s, y,
                               in.shutoffpercent, in.rampup);
    }
    double prod(double U, double s, long long y) const {
        return prod(U, s, static_cast<double>(y));
    }
    // first whole year index after the end of the well, plus one
    double life(double U, double s) const {
        return well_life(U, U * in.declinefraction, U * in.peakfraction, s, in.shutoffpercent,
                         in.rampup);
    }
    long long F(long long y) const { return y - discyear - in.timedelay; }
    long long R(long long y) const { return y - in.resstart; }
};

// Years t..L of a well; L is a whole number (or not-a-number, giving none).
inline bool inlife(long long y, double L) {
    return static_cast<double>(y) <= L;
}

void extendfieldprod(wellpainful& field, double L) {
    if (field.lastprojyear < L) {
        const double first = std::trunc(field.lastprojyear) + 1.0;
        if (first <= L) {
            const auto count = static_cast<std::size_t>(L - first + 1.0);
            field.fieldprod.resize(field.fieldprod.size() + count, 0.0);
        }
        field.lastprojyear = L;
    }
}

void extendresourceproj(std::vector<double>& resourceproj, double L, int resstart) {
    const double RL = L - resstart;
    if (static_cast<double>(resourceproj.size()) <= RL + 1.0)
        resourceproj.resize(static_cast<std::size_t>(RL + 2.0), 0.0);
}

// Books a well's profile from year t to L into both projections.
void addwell(const stepframe& fr, wellpainful& field, std::vector<double>& resourceproj, double U,
             double L) {
    const double s = static_cast<double>(fr.t);
    for (long long y = fr.t; inlife(y, L); ++y) {
        const double p = fr.prod(U, s, y);
        projadd(field.fieldprod, fr.F(y), p);
        projadd(resourceproj, fr.R(y), p);
    }
}

// The capacity test of a candidate well of size U starting in year t: the
// highest trial value over its life must stay within the capacity. An
// accepted well is booked into both projections.
template <class Trial>
bool capacitytest(const stepframe& fr, wellpainful& field, std::vector<double>& resourceproj,
                  double U, double L, Trial trial) {
    for (long long y = fr.t; inlife(y, L); ++y) {
        const double v = trial(y);
        if (v > field.peaktrial)
            field.peaktrial = v;
    }
    if (field.peaktrial <= fr.in.capacity) {
        field.peakcommitted = field.peaktrial;
        addwell(fr, field, resourceproj, U, L);
        return true;
    }
    field.peaktrial = field.peakcommitted;
    return false;
}

// Reopens shut-in wells, last shut first. Returns the wells turned down by
// the capacity test; cur becomes the count as if all had come online.
int reopenwells(const stepframe& fr, wellpainful& field, std::vector<double>& resourceproj,
                double target, double& cur) {
    std::vector<cwells>& shut = field.wellsshut;
    const std::size_t S = shut.size();
    const double Sd = static_cast<double>(S);
    const double n = target - cur < Sd ? target - cur : Sd;
    const double s = static_cast<double>(fr.t);
    const bool capped = fr.in.capacity != -1.0;
    int rejected = 0;

    // Rejected wells are packed at the top of the list, below the position
    // now being looked at, so they end up in ascending order of position.
    std::size_t top = S;
    const double reopen = std::trunc(n);
    for (std::size_t j = 1; static_cast<double>(j) <= reopen && j <= S; ++j) {
        const std::size_t pos = S - j;
        const cwells w = shut[pos];
        double rem = w.remaining;
        if (rem < 0.0) {
            std::cout << "warning remaining reserves are negative, panic if the following is "
                         "smaller than -1"
                      << rem << std::endl;
            rem = 0.0;
        }
        const double L = fr.life(rem, s);
        extendfieldprod(field, L);
        extendresourceproj(resourceproj, L, fr.in.resstart);
        bool accepted = true;
        if (capped) {
            accepted = capacitytest(fr, field, resourceproj, rem, L, [&](long long y) {
                return projget(resourceproj, fr.R(y)) + fr.prod(rem, s, y);
            });
        } else {
            addwell(fr, field, resourceproj, rem, L);
        }
        if (accepted) {
            field.wellsonline.push_back({s, L, rem - fr.prod(rem, s, fr.t), rem});
        } else {
            ++rejected;
            shut[--top] = w;
        }
    }

    // The wells staying shut: positions 0 .. S - n - 1, then the rejected.
    std::size_t stay = 0;
    while (stay < S && static_cast<double>(stay) <= Sd - n - 1.0)
        ++stay;
    std::move(shut.begin() + static_cast<std::ptrdiff_t>(top), shut.end(),
              shut.begin() + static_cast<std::ptrdiff_t>(stay));
    shut.resize(stay + (S - top));

    if (Sd + cur > target)
        cur = target;
    else
        cur = cur + Sd;
    return rejected;
}

// Drills the wells still missing to reach the target. Returns the wells
// turned down by the capacity test.
int drillwells(const stepframe& fr, wellpainful& field, std::vector<double>& resourceproj,
               double target, double cur) {
    field.drilledbefore = field.drilled;
    field.drilled = static_cast<int>(std::trunc(field.drilled + target - cur));
    const int k = field.drilled - field.drilledbefore;
    // The field's cumulative recoverable resource after m wells follows
    // fieldURR x (m / maxwells)^URRexponent; the new wells share the step.
    double U = (std::pow(field.drilled / field.maxwells, fr.in.URRexponent) -
                field.URRdrilled / field.fieldURR) *
               field.fieldURR / k;
    if (!(U < fr.in.maxwellURR))
        U = fr.in.maxwellURR;
    field.URRdrilled += k * U;

    const double s = static_cast<double>(fr.t);
    const double L = fr.life(U, s);
    extendfieldprod(field, L);
    int rejected = 0;
    if (fr.in.capacity != -1.0) {
        const long long last = static_cast<long long>(std::trunc(target));
        for (long long i = static_cast<long long>(std::trunc(cur + 1.0)); i <= last; ++i) {
            extendresourceproj(resourceproj, L, fr.in.resstart);
            // a new well is tested against the resource projection plus
            // the field's own projection
            const bool accepted = capacitytest(fr, field, resourceproj, U, L, [&](long long y) {
                return projget(resourceproj, fr.R(y)) + projget(field.fieldprod, fr.F(y)) +
                       fr.prod(U, s, y);
            });
            if (accepted) {
                field.wellsonline.push_back({s, L, U - fr.prod(U, s, fr.t), U});
            } else {
                // drilled, but waiting shut in
                field.wellsshut.push_back({s, L, U, U});
                ++rejected;
            }
        }
    } else {
        extendresourceproj(resourceproj, L, fr.in.resstart);
        for (long long y = fr.t; inlife(y, L); ++y) {
            const double a = (target - cur) * fr.prod(U, s, y);
            projadd(resourceproj, fr.R(y), a);
            projadd(field.fieldprod, fr.F(y), a);
        }
        const double count = std::trunc(target - cur);
        if (count > 0.0)
            field.wellsonline.insert(field.wellsonline.end(), static_cast<std::size_t>(count),
                                     cwells{s, L, U - fr.prod(U, s, fr.t), U});
    }
    return rejected;
}

// Shuts in the wells above the target, lowest remaining share first, and
// takes their future production out of both projections.
void shutwells(const stepframe& fr, wellpainful& field, std::vector<double>& resourceproj) {
    field.shutbefore = field.shuttotal;
    field.shuttotal += field.wellsnow - field.wellstarget;
    wellpair pair = shuttingwells(field.wellsonline, field.wellsnow - field.wellstarget);
    field.wellstarget += pair.unshut;
    field.shuttotal -= pair.unshut;
    field.wellsonline.assign(pair.kept.begin(), pair.kept.end());
    // give back the production booked for this year in the ageing
    for (cwells& w : pair.shut)
        w.remaining += fr.prod(w.wellURR, w.starttime, fr.t);
    if (static_cast<double>(pair.shut.size()) != field.shuttotal - field.shutbefore)
        std::cout << "number disagreement" << std::endl;
    field.wellsshut.insert(field.wellsshut.end(), pair.shut.begin(), pair.shut.end());
    field.shutcount += static_cast<double>(pair.shut.size());
    for (const cwells& w : pair.shut) {
        const double last = std::trunc(w.endtime);
        for (long long y = fr.t; inlife(y, last); ++y) {
            const double p = fr.prod(w.wellURR, w.starttime, y);
            projsub(field.fieldprod, fr.F(y), p);
            projsub(resourceproj, fr.R(y), p);
        }
    }
}

const disr* disruptionat(const std::vector<disr>& disruptions, double disrindex) {
    const double i = std::trunc(disrindex - 1.0);
    if (!(i >= 0.0) || !(i < static_cast<double>(disruptions.size())))
        return nullptr;
    return &disruptions[static_cast<std::size_t>(i)];
}

}  // namespace

void wellmodelproc(wellpainful& field, std::vector<double>& resourceproj, int fieldyear,
                   const wellinputs& in, const std::vector<disr>& disruptions) {
    const stepframe fr{in, field.discyear,
                       static_cast<long long>(in.timedelay) + field.discyear + fieldyear - 1};
    const double yd = static_cast<double>(fieldyear) + field.discyear - 1;
    int rejected = 0;

    // Phase 1: age the wells online by this year's production. The test
    // compares the field year with the calendar end year, so a well leaves
    // only once nothing remains in it; finished wells stay online at 0.
    if (!field.wellsonline.empty()) {
        field.wellsbefore.swap(field.wellsonline);
        field.wellsonline.clear();
        for (const cwells& w : field.wellsbefore) {
            if (fieldyear < w.endtime + 1.0 && w.remaining > 0.0)
                field.wellsonline.push_back({w.starttime, w.endtime,
                                             w.remaining - fr.prod(w.wellURR, w.starttime, fr.t),
                                             w.wellURR});
        }
    }

    // Phase 2: reopen shut-in wells, then drill up to the target.
    if (field.wellsnow < field.wellstarget) {
        const double target = field.wellstarget;
        double cur = field.wellsnow;
        if (!field.wellsshut.empty())
            rejected += reopenwells(fr, field, resourceproj, target, cur);
        if (target > cur)
            rejected += drillwells(fr, field, resourceproj, target, cur);
    }

    // Phase 3: shut in the surplus.
    if (field.wellstarget < field.wellsnow)
        shutwells(fr, field, resourceproj);

    // Phase 4: bookkeeping and the target of the next step.
    if (fieldyear <= 1 || static_cast<long long>(field.fieldprod.size()) <= fieldyear - 2)
        field.fieldprod.push_back(0.0);
    field.wellsnow = field.wellstarget;
    field.disruptedbefore = field.disrupted;
    if (field.disrupted != 0) {
        const disr* d = disruptionat(disruptions, field.disrindex);
        if (d != nullptr && d->disrend == yd - 1.0)
            field.disrupted = 0;
    }
    for (std::size_t i = 1; i <= disruptions.size(); ++i) {
        if (disruptions[i - 1].disrstart == yd) {
            field.disrupted = 1;
            field.undisrupted = 0;
            field.wellsatdisr = field.wellstarget;
            field.disrindex = static_cast<double>(i);
        }
    }
    bool reset = false;
    if (field.disrupted != 0) {
        const disr* d = disruptionat(disruptions, field.disrindex);
        if (d != nullptr && d->disrend == yd - 1.0)
            reset = true;
    }
    const double lastyear = fieldyear == 1 ? 0.0 : projget(field.fieldprod, fieldyear - 2);
    if (fieldyear == 1)
        field.cumprod = 0.0;
    else
        field.cumprod += lastyear;
    if (rejected > 0) {
        field.wellstarget -= rejected;
        field.wellsnow -= rejected;
        reset = true;
    }
    if (reset)
        field.wellsgrowth = field.wellstarget;
    if (in.rescale) {
        field.cumprod = field.cumprod * field.oldscale / field.newscale;
        field.cumprodbefore = field.cumprod - lastyear;
    }
    const double diff = field.cumprod - field.cumprodbefore;
    field.cumprodbefore = field.cumprod;

    if (field.drillall == 0 && field.disrupted == 0) {
        // growth by the factor 1 + wellgrowth plus newscale wells per unit
        // of last year's depletion rate
        const double g = (diff / field.fieldURR) * field.newscale + field.wellsgrowth +
                         in.wellgrowth * field.wellsgrowth;
        const double x = std::ceil(g);
        if (x < field.maxwells)
            field.wellstarget = std::max(x, 1.0);
        else
            field.wellstarget = field.maxwells;
        if (!(field.wellsnow == field.maxwells && field.wellstarget == field.maxwells))
            field.wellsgrowth = g;
    }
    if (field.disrupted != 0) {
        const disr* d = disruptionat(disruptions, field.disrindex);
        if (d != nullptr) {
            const double level =
                (d->disrfactor - d->disrlevel) * (yd - d->disrstart) / (d->disrend - d->disrstart) +
                d->disrlevel;
            const double x = std::ceil(level * field.wellsatdisr);
            if (x < field.maxwells)
                field.wellstarget = x >= 0.0 ? x : 0.0;
            else
                field.wellstarget = field.maxwells;
            field.wellsgrowth = field.wellstarget;
        }
    }
    // Exhaustion: nothing is projected for next year.
    if (projget(field.fieldprod, fieldyear) == 0.0) {
        const auto online = static_cast<unsigned>(static_cast<long long>(field.drilled) -
                                                  static_cast<long long>(field.wellsshut.size()));
        if (static_cast<double>(online) == field.maxwells) {
            field.active = 0;
        } else {
            field.wellstarget = field.maxwells;
            field.drillall = 1;
        }
    }
    field.prodthisyear = projget(field.fieldprod, fieldyear - 1);
}

}  // namespace depletion
