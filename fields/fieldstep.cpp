#include "fields/fieldstep.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>

#include "common/projection.h"
#include "fields/wellprofile.h"

namespace depletion {

namespace {

const char* const klifetoolong =
    "a well's life is endless or longer than 10000 years (shutoffpercent 0, or peakfraction "
    "near 0)";
const char* const kprojectiontoolong = "a projection would grow beyond 10000 entries";
const char* const ktoomanywells = "more than 10000000 wells drilled in one resource";

bool samebits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The well curve of this resource and the year frames of one field step.
struct stepframe {
    const FieldStepInputs& in;
    std::ostream& messages;  // where the model's warnings go
    int discyear;
    long long t;  // the simulated year
    double s;     // the same as a double: the start of every well added now

    // the profile of a well of size U that starts in year start
    WellCurve curve(double U, double start) const {
        return make_well_curve(U, U * in.declinefraction, U * in.peakfraction, start,
                               in.shutoffpercent, in.rampup);
    }
    // the profile of the well of a run, made once and kept with the run
    const WellCurve& curveof(WellRun& r) const {
        const double U = r.well.wellURR;
        const WellCurve& c = r.curve;
        if (!(r.hascurve && samebits(c.URR, U) && samebits(c.starttime, r.well.starttime) &&
              samebits(c.declineURR, U * in.declinefraction) &&
              samebits(c.peakrate, U * in.peakfraction) &&
              samebits(c.shutoffpercent, in.shutoffpercent) && samebits(c.rampup, in.rampup))) {
            r.curve = curve(U, r.well.starttime);
            r.hascurve = true;
        }
        return r.curve;
    }
    long long F(long long y) const { return y - discyear - in.timedelay; }
    long long R(long long y) const { return y - in.resstart; }
};

// The last of the years t, t + 1, ... that are not after L; t - 1 when t is
// already after it (or L is not a number).
long long lastyear(long long t, double L) {
    if (!(static_cast<double>(t) <= L))
        return t - 1;
    const double last = std::floor(L);
    return last < 4e18 ? static_cast<long long>(last) : 4'000'000'000'000'000'000LL;
}

// The yearly production of the curve c in the years t .. last, into p
// (times factor when scaled).
void profile(const WellCurve& c, long long t, long long last, std::vector<double>& p,
             double factor = 1.0, bool scaled = false) {
    const std::size_t count = last >= t ? static_cast<std::size_t>(last - t + 1) : 0;
    p.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        const double y = static_cast<double>(t + static_cast<long long>(k));
        p[k] = scaled ? factor * curve_rate(c, y) : curve_rate(c, y);
    }
}

// Adds (or subtracts) p[k] to v[first + k], times times over, exactly as
// that many add_to_projection (subtract_from_projection) calls one after the other would: the
// entries are independent, and each gets its additions in the same order.
template <bool subtract>
void bookrepeated(std::vector<double>& v, long long first, const std::vector<double>& p,
                  std::size_t times) {
    const auto count = static_cast<long long>(p.size());
    if (count == 0 || times == 0)
        return;
    const long long skip = first < 0 ? -first : 0;  // entries before index 0 are dropped
    if (skip >= count)
        return;
    extend_projection(v, first + count - 1);
    double* x = v.data() + (first + skip);
    const double* q = p.data() + skip;
    const auto n = static_cast<std::size_t>(count - skip);
    for (std::size_t i = 0; i < times; ++i) {
        for (std::size_t k = 0; k < n; ++k) {
            if constexpr (subtract)
                x[k] -= q[k];
            else
                x[k] += q[k];
        }
    }
}

void extendfieldprod(Field& field, double L) {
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

// A well that ends in year L may be added only when neither its life nor
// the projections it extends pass the bounds.
const char* projectionguard(const stepframe& fr, const Field& field,
                            const std::vector<double>& resourceproj, double L) {
    if (L > fr.in.resstart + kMaxWellYears)
        return klifetoolong;
    const auto limit = static_cast<double>(kMaxProjection);
    if (field.lastprojyear < L) {
        const double first = std::trunc(field.lastprojyear) + 1.0;
        if (first <= L && static_cast<double>(field.fieldprod.size()) + (L - first + 1.0) > limit)
            return kprojectiontoolong;
    }
    const double RL = L - fr.in.resstart;
    if (static_cast<double>(resourceproj.size()) <= RL + 1.0 && RL + 2.0 > limit)
        return kprojectiontoolong;
    return nullptr;
}

// The capacity test of a candidate well whose yearly production from year t
// on is p: the highest trial value over its life must stay within the
// capacity. The trial value of a year is the resource projection, plus the
// field's own projection when withfield, plus the well. An accepted well is
// booked into both projections.
bool capacitytest(const stepframe& fr, Field& field, std::vector<double>& resourceproj,
                  const std::vector<double>& p, bool withfield) {
    const long long r0 = fr.R(fr.t);
    const long long f0 = fr.F(fr.t);
    const auto count = static_cast<long long>(p.size());
    double peak = field.peaktrial;
    if (r0 >= 0 && r0 + count <= static_cast<long long>(resourceproj.size()) && f0 >= 0 &&
        f0 + count <= static_cast<long long>(field.fieldprod.size())) {
        const double* rp = resourceproj.data() + r0;
        const double* fp = field.fieldprod.data() + f0;
        for (long long k = 0; k < count; ++k) {
            const double v = withfield ? rp[k] + fp[k] + p[k] : rp[k] + p[k];
            if (v > peak)
                peak = v;
        }
    } else {
        for (long long k = 0; k < count; ++k) {
            const double v = withfield ? projection_at(resourceproj, r0 + k) +
                                             projection_at(field.fieldprod, f0 + k) + p[k]
                                       : projection_at(resourceproj, r0 + k) + p[k];
            if (v > peak)
                peak = v;
        }
    }
    field.peaktrial = peak;
    if (field.peaktrial <= fr.in.capacity) {
        field.peakcommitted = field.peaktrial;
        bookrepeated<false>(field.fieldprod, f0, p, 1);
        bookrepeated<false>(resourceproj, r0, p, 1);
        return true;
    }
    field.peaktrial = field.peakcommitted;
    return false;
}

// Tests n identical candidate wells one after the other, handing each
// outcome on in order as accept(count) or reject(count). A rejection leaves
// the projections as they were and peaktrial back at peakcommitted, so once
// two wells in a row have been turned down every later one meets the same
// state and is turned down too: those are handed on at once.
template <class Accept, class Reject>
void testidentical(const stepframe& fr, Field& field, std::vector<double>& resourceproj,
                   const std::vector<double>& p, bool withfield, std::size_t n, Accept accept,
                   Reject reject) {
    int inarow = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (inarow >= 2) {
            reject(n - i);
            return;
        }
        if (capacitytest(fr, field, resourceproj, p, withfield)) {
            accept(std::size_t{1});
            inarow = 0;
        } else {
            reject(std::size_t{1});
            ++inarow;
        }
    }
}

// Reopens shut-in wells, last shut first. Adds the wells turned down by the
// capacity test to rejected; cur becomes the count as if all had come online.
const char* reopenwells(const stepframe& fr, Field& field, std::vector<double>& resourceproj,
                        double target, double& cur, FieldScratch& scratch, int& rejected) {
    WellRuns& shut = field.wellsshut;
    const std::size_t S = shut.size();
    const double Sd = static_cast<double>(S);
    const double n = target - cur < Sd ? target - cur : Sd;
    const bool capped = fr.in.capacity != -1.0;

    // positions S - 1, S - 2, ... are reopened, trunc(n) of them; positions
    // 0 .. S - n - 1 stay
    const double reopen = std::trunc(n);
    const std::size_t take = reopen >= 1.0 ? std::min(S, static_cast<std::size_t>(reopen)) : 0;
    const double stayupto = Sd - n - 1.0;
    const std::size_t stay =
        stayupto >= 0.0 ? std::min(S, static_cast<std::size_t>(stayupto) + 1) : 0;

    // Wells turned down wait on behind those that stay, in their former
    // order; they are found from the back, so they are kept in reverse.
    std::vector<WellRun>& turneddown = scratch.rejected;
    turneddown.clear();
    std::size_t done = 0;
    for (std::size_t i = shut.runs.size(); i-- > 0 && done < take;) {
        const WellRun& from = shut.runs[i];
        const std::size_t g = std::min(from.count, take - done);
        done += g;
        const Well w = from.well;  // g copies of it are reopened in turn
        double rem = w.remaining;
        if (rem < 0.0) {
            // once per well, as each is reopened; the line is formed once
            std::ostringstream line;
            line << "warning remaining reserves are negative, panic if the following is smaller "
                    "than -1"
                 << rem << '\n';
            const std::string text = line.str();
            for (std::size_t j = 0; j < g; ++j)
                fr.messages << text;
            rem = 0.0;
        }
        WellRun online;
        online.curve = fr.curve(rem, fr.s);
        online.hascurve = true;
        const double L = curve_life(online.curve);
        if (const char* stop = projectionguard(fr, field, resourceproj, L))
            return stop;
        extendfieldprod(field, L);
        extendresourceproj(resourceproj, L, fr.in.resstart);
        profile(online.curve, fr.t, lastyear(fr.t, L), scratch.prod);
        online.well = {fr.s, L, rem - curve_rate(online.curve, fr.s), rem};
        if (capped) {
            testidentical(
                fr, field, resourceproj, scratch.prod, false, g,
                [&](std::size_t k) { field.wellsonline.push_run(online, k); },
                [&](std::size_t k) {
                    rejected += static_cast<int>(k);
                    if (!turneddown.empty() && same_well(turneddown.back().well, w))
                        turneddown.back().count += k;
                    else
                        turneddown.push_back({w, k, false, {}});
                });
        } else {
            bookrepeated<false>(resourceproj, fr.R(fr.t), scratch.prod, g);
            bookrepeated<false>(field.fieldprod, fr.F(fr.t), scratch.prod, g);
            field.wellsonline.push_run(online, g);
        }
    }

    // The wells staying shut: positions 0 .. S - n - 1, then the rejected.
    shut.truncate(stay);
    for (std::size_t i = turneddown.size(); i-- > 0;)
        shut.push_back(turneddown[i].well, turneddown[i].count);

    if (Sd + cur > target)
        cur = target;
    else
        cur = cur + Sd;
    return nullptr;
}

// Drills the wells still missing to reach the target. Adds the wells turned
// down by the capacity test to rejected.
const char* drillwells(const stepframe& fr, Field& field, std::vector<double>& resourceproj,
                       double target, double cur, FieldScratch& scratch, int& rejected) {
    const double drilledafter = std::trunc(field.drilled + target - cur);
    if (fr.in.drilledelsewhere + drilledafter > kMaxWells)
        return ktoomanywells;
    const int drilled = static_cast<int>(drilledafter);
    const int k = drilled - field.drilled;
    // The field's cumulative recoverable resource after m wells follows
    // fieldURR x (m / maxwells)^URRexponent; the new wells share the step.
    double U = (std::pow(drilled / field.maxwells, fr.in.URRexponent) -
                field.URRdrilled / field.fieldURR) *
               field.fieldURR / k;
    if (!(U < fr.in.maxwellURR))
        U = fr.in.maxwellURR;
    WellRun online;
    online.curve = fr.curve(U, fr.s);
    online.hascurve = true;
    const double L = curve_life(online.curve);
    if (const char* stop = projectionguard(fr, field, resourceproj, L))
        return stop;

    field.drilledbefore = field.drilled;
    field.drilled = drilled;
    field.URRdrilled += k * U;
    extendfieldprod(field, L);
    online.well = {fr.s, L, U - curve_rate(online.curve, fr.s), U};
    const long long last = lastyear(fr.t, L);
    if (fr.in.capacity != -1.0) {
        // one well after the other, numbered trunc(cur + 1) .. trunc(target)
        const double first = std::trunc(cur + 1.0);
        const double lastwell = std::trunc(target);
        const std::size_t wells =
            lastwell >= first ? static_cast<std::size_t>(lastwell - first + 1.0) : 0;
        if (wells == 0)
            return nullptr;
        extendresourceproj(resourceproj, L, fr.in.resstart);
        profile(online.curve, fr.t, last, scratch.prod);
        // a new well is tested against the resource projection plus the
        // field's own projection; one turned down counts as drilled and waits
        // shut in
        const Well waiting{fr.s, L, U, U};
        testidentical(
            fr, field, resourceproj, scratch.prod, true, wells,
            [&](std::size_t n) { field.wellsonline.push_run(online, n); },
            [&](std::size_t n) {
                field.wellsshut.push_back(waiting, n);
                rejected += static_cast<int>(n);
            });
    } else {
        extendresourceproj(resourceproj, L, fr.in.resstart);
        profile(online.curve, fr.t, last, scratch.prod, target - cur, true);
        bookrepeated<false>(resourceproj, fr.R(fr.t), scratch.prod, 1);
        bookrepeated<false>(field.fieldprod, fr.F(fr.t), scratch.prod, 1);
        const double count = std::trunc(target - cur);
        if (count > 0.0)
            field.wellsonline.push_run(online, static_cast<std::size_t>(count));
    }
    return nullptr;
}

// Shuts in the wells above the target, lowest remaining share first, and
// takes their future production out of both projections.
void shutwells(const stepframe& fr, Field& field, std::vector<double>& resourceproj,
               FieldScratch& scratch) {
    field.shutbefore = field.shuttotal;
    field.shuttotal += field.wellsnow - field.wellstarget;
    ShutInPlan pair =
        choose_wells_to_shut(field.wellsonline, field.wellsnow - field.wellstarget, fr.messages);
    field.wellstarget += pair.unshut;
    field.shuttotal -= pair.unshut;
    field.wellsonline = std::move(pair.kept);
    // give back the production booked for this year in the ageing
    for (WellRun& r : pair.shut.runs)
        r.well.remaining += curve_rate(fr.curveof(r), fr.s);
    if (static_cast<double>(pair.shut.size()) != field.shuttotal - field.shutbefore)
        fr.messages << "number disagreement" << std::endl;
    for (const WellRun& r : pair.shut.runs)
        field.wellsshut.push_run(r, r.count);
    field.shutcount += static_cast<double>(pair.shut.size());
    for (WellRun& r : pair.shut.runs) {
        profile(fr.curveof(r), fr.t, lastyear(fr.t, std::trunc(r.well.endtime)), scratch.prod);
        bookrepeated<true>(field.fieldprod, fr.F(fr.t), scratch.prod, r.count);
        bookrepeated<true>(resourceproj, fr.R(fr.t), scratch.prod, r.count);
    }
}

const Disruption* disruptionat(const std::vector<Disruption>& disruptions, double disrindex) {
    const double i = std::trunc(disrindex - 1.0);
    if (!(i >= 0.0) || !(i < static_cast<double>(disruptions.size())))
        return nullptr;
    return &disruptions[static_cast<std::size_t>(i)];
}

}  // namespace

const char* step_field(Field& field, std::vector<double>& resourceproj, int fieldyear,
                       const FieldStepInputs& in, const std::vector<Disruption>& disruptions,
                       std::ostream& messages) {
    FieldScratch scratch;
    return step_field(field, resourceproj, fieldyear, in, disruptions, scratch, messages);
}

const char* step_field(Field& field, std::vector<double>& resourceproj, int fieldyear,
                       const FieldStepInputs& in, const std::vector<Disruption>& disruptions,
                       FieldScratch& scratch, std::ostream& messages) {
    const long long t = static_cast<long long>(in.timedelay) + field.discyear + fieldyear - 1;
    const stepframe fr{in, messages, field.discyear, t, static_cast<double>(t)};
    const double yd = static_cast<double>(fieldyear) + field.discyear - 1;
    int rejected = 0;

    // Phase 1: age the wells online by this year's production. The test
    // compares the field year with the calendar end year, so a well leaves
    // only once nothing remains in it; finished wells stay online at 0.
    // The list is aged in place: its wells of the start of the step are not
    // kept, only their number.
    if (!field.wellsonline.empty()) {
        WellRuns& online = field.wellsonline;
        field.wellsbefore = online.size();
        std::size_t out = 0;
        std::size_t wells = 0;
        for (std::size_t i = 0; i < online.runs.size(); ++i) {
            WellRun& r = online.runs[i];
            if (!(fieldyear < r.well.endtime + 1.0 && r.well.remaining > 0.0))
                continue;
            r.well.remaining = r.well.remaining - curve_rate(fr.curveof(r), fr.s);
            wells += r.count;
            if (out > 0 && same_well(online.runs[out - 1].well, r.well)) {
                online.runs[out - 1].count += r.count;
            } else {
                if (out != i)
                    online.runs[out] = r;
                ++out;
            }
        }
        online.runs.resize(out);
        online.wells = wells;
    }

    // Phase 2: reopen shut-in wells, then drill up to the target.
    if (field.wellsnow < field.wellstarget) {
        const double target = field.wellstarget;
        double cur = field.wellsnow;
        if (!field.wellsshut.empty())
            if (const char* stop =
                    reopenwells(fr, field, resourceproj, target, cur, scratch, rejected))
                return stop;
        if (target > cur)
            if (const char* stop =
                    drillwells(fr, field, resourceproj, target, cur, scratch, rejected))
                return stop;
    }

    // Phase 3: shut in the surplus.
    if (field.wellstarget < field.wellsnow)
        shutwells(fr, field, resourceproj, scratch);

    // Phase 4: bookkeeping and the target of the next step.
    if (fieldyear <= 1 || static_cast<long long>(field.fieldprod.size()) <= fieldyear - 2) {
        if (field.fieldprod.size() >= kMaxProjection)
            return kprojectiontoolong;
        field.fieldprod.push_back(0.0);
    }
    field.wellsnow = field.wellstarget;
    field.disruptedbefore = field.disrupted;
    if (field.disrupted != 0) {
        const Disruption* d = disruptionat(disruptions, field.disrindex);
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
        const Disruption* d = disruptionat(disruptions, field.disrindex);
        if (d != nullptr && d->disrend == yd - 1.0)
            reset = true;
    }
    const double lastyearprod =
        fieldyear == 1 ? 0.0 : projection_at(field.fieldprod, fieldyear - 2);
    if (fieldyear == 1)
        field.cumprod = 0.0;
    else
        field.cumprod += lastyearprod;
    if (rejected > 0) {
        field.wellstarget -= rejected;
        field.wellsnow -= rejected;
        reset = true;
    }
    if (reset)
        field.wellsgrowth = field.wellstarget;
    if (in.rescale) {
        field.cumprod = field.cumprod * field.oldscale / field.newscale;
        field.cumprodbefore = field.cumprod - lastyearprod;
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
        const Disruption* d = disruptionat(disruptions, field.disrindex);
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
    if (projection_at(field.fieldprod, fieldyear) == 0.0) {
        const auto online = static_cast<unsigned>(static_cast<long long>(field.drilled) -
                                                  static_cast<long long>(field.wellsshut.size()));
        if (static_cast<double>(online) == field.maxwells) {
            field.active = 0;
        } else {
            field.wellstarget = field.maxwells;
            field.drillall = 1;
        }
    }
    field.prodthisyear = projection_at(field.fieldprod, fieldyear - 1);
    return nullptr;
}

}  // namespace depletion
