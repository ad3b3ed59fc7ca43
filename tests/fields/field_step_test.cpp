#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fields/field.h"
#include "fields/well_profile.h"

namespace depletion {
namespace {

// Wells of this resource follow the reference curve scaled by their size:
// plateau rate U / 10, half of U in decline, life of 20 years.
FieldStepInputs inputs(double capacity = -1.0) {
    // With no delay and base year 2000, field year n is calendar year 1999 + n: field year 1 is
    // 2000 and field year 5 is 2004. Index 0 of both projections is 2000.
    FieldStepInputs in;
    in.timedelay = 0;
    in.base_year = 2000;
    in.declinefraction = 0.5;
    in.peakfraction = 0.1;
    in.shutoffpercent = 0.1;
    in.rampup = 2.0;
    // The default of -1 switches the capacity test off, so the peak fields are left alone and no
    // well is turned down.
    in.capacity = capacity;
    in.URRexponent = 0.5;
    in.well_growth = 0.25;
    in.maxwellURR = 1e9;
    return in;
}

// Repeats the decline, peak, shutoff and ramp-up values of inputs(). Change them together, or the
// exact comparisons below fail. For U = 100 and a start in 2000 it gives 0.625 in 2000 and the
// plateau rate of 10 in 2005.
double rate(double U, double s, double y) {
    return well_rate(U, U * 0.5, U * 0.1, s, y, 0.1, 2.0);
}
// Returns the calendar year in which the well ends, not a duration: 2020 for a start in 2000.
double life(double U, double s) {
    return well_life(U, U * 0.5, U * 0.1, s, 0.1, 2.0);
}

// A field as the multi-field model creates it, found in 2000.
Field new_field(double fieldURR = 1000.0, double maxwells = 100.0) {
    // Members not set here keep their defaults, and tests that need a target other than one well
    // set wells_target themselves.
    Field f;
    f.discovery_year = 2000;
    f.last_projected_year = 2000;
    f.fieldURR = fieldURR;
    f.maxwells = maxwells;
    // For 100 wells the pace is 99 / 10 = 9.9. The earlier pace gets the same value, so the ratio
    // used when wellsscale changes is 1 unless a test sets the two apart.
    f.drilling_pace = (maxwells - 1.0) / 10.0;
    f.drilling_pace_before = f.drilling_pace;
    return f;
}

// Steps the field one year and returns its messages; the year must go
// through (the bounds that stop it are tested with step_field itself).
std::string step(Field& f, std::vector<double>& rp, int field_year, const FieldStepInputs& in,
                 const std::vector<Disruption>& d = {}) {
    std::ostringstream messages;
    std::string reason;
    // A fresh scratch for each call means that a multi-year test carries its state in f and rp
    // only.
    FieldScratch scratch;
    EXPECT_TRUE(step_field(f, rp, field_year, in, d, scratch, reason, messages)) << reason;
    return messages.str();
}

TEST(FieldStep, FirstStepDrillsOneWell) {
    Field f = new_field();
    // Marker values: with the capacity test off they must come out of the step untouched.
    f.peak_committed = 7.0;
    f.peak_trial = 8.0;
    std::vector<double> rp;
    EXPECT_EQ(step(f, rp, 1, inputs()), "");
    // The field's drilled share follows a power law of the wells drilled: (1 / 100)^0.5 = 0.1 of
    // 1000, so the first well holds 100.
    const double U = std::pow(1.0 / 100.0, 0.5) * 1000.0;
    EXPECT_DOUBLE_EQ(U, 100.0);
    ASSERT_EQ(f.wells_online.size(), 1u);
    const Well w = expand(f.wells_online)[0];
    EXPECT_EQ(w.start_time, 2000.0);
    EXPECT_EQ(w.end_time, 2020.0);
    EXPECT_EQ(w.size, U);
    // The first year's output is already taken off: 100 - 0.625 = 99.375.
    EXPECT_EQ(w.remaining, U - rate(U, 2000, 2000));
    EXPECT_EQ(f.wells_drilled, 1);
    EXPECT_EQ(f.drilled_URR, U);
    EXPECT_EQ(f.last_projected_year, 2020.0);
    // years 2000..2020 plus the entry for the next field year
    ASSERT_EQ(f.projection.size(), 22u);
    ASSERT_EQ(rp.size(), 22u);
    for (int y = 2000; y <= 2020; ++y) {
        EXPECT_EQ(f.projection[y - 2000], rate(U, 2000, y));
        EXPECT_EQ(rp[y - 2000], rate(U, 2000, y));
    }
    EXPECT_EQ(f.production_this_year, rate(U, 2000, 2000));
    EXPECT_EQ(f.production_this_year, 0.625);
    // nothing is tested without a capacity
    EXPECT_EQ(f.peak_committed, 7.0);
    EXPECT_EQ(f.peak_trial, 8.0);
    // next target: 1 x (1 + 0.25) rounded up
    EXPECT_EQ(f.wells_counted, 1.0);
    EXPECT_EQ(f.unrounded_target, 1.25);
    EXPECT_EQ(f.wells_target, 2.0);
    // Still 0 although 0.625 was produced this year, because a step adds the production of the
    // year before it.
    EXPECT_EQ(f.cumulative_production, 0.0);
    EXPECT_TRUE(f.active);
    EXPECT_FALSE(f.drilling_out);
}

TEST(FieldStep, FirstWellCappedByMaxwellURR) {
    Field f = new_field();
    FieldStepInputs in = inputs();
    // The size law alone would give 100; the cap cuts the well to 40, and drilled_URR must count
    // the capped size.
    in.maxwellURR = 40.0;
    std::vector<double> rp;
    step(f, rp, 1, in);
    ASSERT_EQ(f.wells_online.size(), 1u);
    EXPECT_EQ(expand(f.wells_online)[0].size, 40.0);
    EXPECT_EQ(f.drilled_URR, 40.0);
}

TEST(FieldStep, SeveralNewWellsShareOneProfile) {
    Field f = new_field(900.0, 9.0);
    f.wells_target = 3.0;
    FieldStepInputs in = inputs();
    // An exponent of 1 makes the size law linear, so all wells are equal: 3 / 9 of 900 is 300, or
    // 100 for each of the three.
    in.URRexponent = 1.0;
    std::vector<double> rp;
    step(f, rp, 1, in);
    const double U = (std::pow(3 / 9.0, 1.0) - 0.0) * 900.0 / 3;
    ASSERT_EQ(f.wells_online.size(), 3u);
    EXPECT_EQ(expand(f.wells_online)[2].size, U);
    EXPECT_EQ(f.drilled_URR, 3 * U);
    // added as (target - cur) x prod, once per year
    EXPECT_EQ(f.projection[4], 3.0 * rate(U, 2000, 2004));
    EXPECT_EQ(rp[4], 3.0 * rate(U, 2000, 2004));
}

TEST(FieldStep, CapacityRejectsANewWell) {
    // Each new well is tested with the resource and the field projection
    // on top of its own: peaks pk, 3 pk, 5 pk for three identical wells.
    Field f = new_field(900.0, 9.0);
    f.wells_target = 3.0;
    FieldStepInputs in = inputs();
    in.URRexponent = 1.0;
    const double U = (std::pow(3 / 9.0, 1.0) - 0.0) * 900.0 / 3;
    double pk = 0.0;
    for (int y = 2000; y <= 2020; ++y)
        pk = std::max(pk, rate(U, 2000, y));
    // With pk = 10 the capacity is 40. The first two wells test at 10 and 30 and pass; the third
    // sees 20 from the resource, 20 from the field and its own 10, and 50 is too much.
    in.capacity = 4.0 * pk;
    std::vector<double> rp;
    step(f, rp, 1, in);
    ASSERT_EQ(f.wells_online.size(), 2u);
    ASSERT_EQ(f.wells_shut_in.size(), 1u);
    const Well w = expand(f.wells_shut_in)[0];
    EXPECT_EQ(w.start_time, 2000.0);
    EXPECT_EQ(w.end_time, life(U, 2000));
    // A rejected well has produced nothing, so it is shut in with its whole size left. It still
    // counts as drilled, in both wells_drilled and drilled_URR.
    EXPECT_EQ(w.remaining, U);
    EXPECT_EQ(w.size, U);
    EXPECT_EQ(f.wells_drilled, 3);
    EXPECT_EQ(f.drilled_URR, 3 * U);
    // The rejected third well's peak of 50 must not stay behind: both peaks fall back to the 30 of
    // the last accepted well.
    EXPECT_EQ(f.peak_committed, 3.0 * pk);
    EXPECT_EQ(f.peak_trial, 3.0 * pk);
    EXPECT_EQ(rp[4], 2.0 * pk);  // two accepted wells at plateau in 2004
    EXPECT_EQ(f.projection[4], 2.0 * pk);
    // one lower than the step's target, and growth starts from there
    EXPECT_EQ(f.wells_counted, 2.0);
    EXPECT_EQ(f.unrounded_target, 2.0 + 0.25 * 2.0);
    EXPECT_EQ(f.wells_target, 3.0);
}

TEST(FieldStep, ReopeningTakesLastShutFirst) {
    Field f = new_field();
    // The braces give start, end, remaining and size in that order. The list is ordered by the
    // time of shutting in, with the latest at the back.
    f.wells_shut_in = {{1990, 2010, 10, 20}, {1991, 2011, 30, 40}, {1992, 2012, 50, 60}};
    f.wells_target = 2.0;
    f.wells_counted = 0.0;
    std::vector<double> rp;
    EXPECT_EQ(step(f, rp, 5, inputs()), "");  // year 2004
    ASSERT_EQ(f.wells_online.size(), 2u);
    EXPECT_EQ(expand(f.wells_online)[0].start_time, 2004.0);
    // A reopened well starts afresh: what it had left, 50 and not its old size of 60, becomes its
    // new size, and its life is counted again from 2004.
    EXPECT_EQ(expand(f.wells_online)[0].end_time, life(50, 2004));
    EXPECT_EQ(expand(f.wells_online)[0].size, 50.0);
    EXPECT_EQ(expand(f.wells_online)[0].remaining, 50.0 - rate(50, 2004, 2004));
    EXPECT_EQ(expand(f.wells_online)[1].size, 30.0);
    ASSERT_EQ(f.wells_shut_in.size(), 1u);
    EXPECT_EQ(expand(f.wells_shut_in)[0].start_time, 1990.0);
    EXPECT_EQ(f.wells_drilled, 0);  // the target is met without drilling
    EXPECT_EQ(f.projection[4], rate(50, 2004, 2004) + rate(30, 2004, 2004));
    EXPECT_EQ(f.last_projected_year, 2024.0);
    EXPECT_EQ(rp[4 + 20], rate(50, 2004, 2024) + rate(30, 2004, 2024));
    EXPECT_EQ(f.wells_counted, 2.0);
}

TEST(FieldStep, ReopeningTooFewThenDrills) {
    Field f = new_field();
    f.wells_shut_in = {{1990, 2010, 10, 20}};
    // One well is waiting, so the other two have to be drilled. Reopening does not count as
    // drilling, hence wells_drilled ends at 2, and the size law sees two wells out of 100.
    f.wells_target = 3.0;
    std::vector<double> rp;
    step(f, rp, 5, inputs());
    EXPECT_TRUE(f.wells_shut_in.empty());
    ASSERT_EQ(f.wells_online.size(), 3u);
    EXPECT_EQ(expand(f.wells_online)[0].size, 10.0);
    EXPECT_EQ(f.wells_drilled, 2);
    EXPECT_DOUBLE_EQ(expand(f.wells_online)[1].size, std::pow(0.02, 0.5) * 1000.0 / 2);
}

TEST(FieldStep, ReopeningNegativeRemainingWarns) {
    Field f = new_field();
    // Remaining reserves of -2 must not give a well of negative size. The well is reopened with
    // size 0, and the message ends in the value itself, printed straight after the -1 of the text.
    f.wells_shut_in = {{1990, 2010, -2, 20}};
    f.wells_target = 1.0;
    std::vector<double> rp;
    EXPECT_EQ(step(f, rp, 5, inputs()),
              "warning remaining reserves are negative, panic if the following is smaller than "
              "-1-2\n");
    ASSERT_EQ(f.wells_online.size(), 1u);
    EXPECT_EQ(expand(f.wells_online)[0].size, 0.0);
    EXPECT_EQ(expand(f.wells_online)[0].start_time, 2004.0);
}

TEST(FieldStep, ReopeningRejectedWellsStayInOrder) {
    // D is small and passes; C and B are too large and wait on, in their
    // original order, behind A.
    Field f = new_field();
    f.wells_shut_in = {{1990, 2010, 1, 1},
                       {1991, 2011, 1000, 1000},
                       {1992, 2012, 1000, 2000},
                       {1993, 2013, 10, 20}};
    // Three attempts are allowed, and a rejected well uses one up. D, with 10 left, has a plateau
    // of 1 and fits under 5; C and B, with 1000 left, would reach 100. A is then not tried,
    // although it is small enough.
    f.wells_target = 3.0;
    std::vector<double> rp;
    step(f, rp, 5, inputs(5.0));
    ASSERT_EQ(f.wells_online.size(), 1u);
    EXPECT_EQ(expand(f.wells_online)[0].size, 10.0);
    ASSERT_EQ(f.wells_shut_in.size(), 3u);
    EXPECT_EQ(expand(f.wells_shut_in)[0].start_time, 1990.0);
    EXPECT_EQ(expand(f.wells_shut_in)[1].start_time, 1991.0);
    EXPECT_EQ(expand(f.wells_shut_in)[2].start_time, 1992.0);
    EXPECT_EQ(expand(f.wells_shut_in)[2].remaining, 1000.0);  // unchanged
    // The target of three is missed by two, yet no new wells are drilled in place of the rejected
    // ones.
    EXPECT_EQ(f.wells_drilled, 0);
    EXPECT_EQ(f.wells_counted, 1.0);
    EXPECT_EQ(f.peak_committed, 1.0);  // the plateau of D
}

TEST(FieldStep, ReopenedWellIsTestedWithoutTheFieldProjection) {
    // two equal wells, capacity 2.5 plateau rates: both pass, where a new
    // well's test (counting the field projection as well) would fail
    Field f = new_field();
    f.wells_shut_in = {{1990, 2010, 100, 100}, {1991, 2011, 100, 100}};
    f.wells_target = 2.0;
    std::vector<double> rp;
    // The second well tests at 10 from the resource plus its own 10, which is 20. Counting the
    // field projection too would make it 30, over the limit of 25.
    step(f, rp, 5, inputs(25.0));
    EXPECT_EQ(f.wells_online.size(), 2u);
    EXPECT_TRUE(f.wells_shut_in.empty());
    EXPECT_EQ(f.peak_committed, 20.0);
}

TEST(FieldStep, DropOfTwoShutsTheLowestShares) {
    // five wells of size 100 from 2000; this year (2005) each produces 10
    Field f = new_field();
    // Sizes are equal, so the order of what is left is also the order of the shares left. The
    // values are unsorted on purpose, to show that the step picks the wells by share and not by
    // position.
    const std::vector<double> rem{90, 20, 60, 10, 40};
    for (double r : rem)
        f.wells_online.push_back({2000, 2020, r, 100});
    f.last_projected_year = 2020;
    f.projection.assign(21, 0.0);
    for (int y = 2000; y <= 2020; ++y)
        f.projection[y - 2000] = 5 * rate(100, 2000, y);
    // The field is the only producer here, so the resource projection starts as a copy and must
    // change by the same amounts.
    std::vector<double> rp = f.projection;
    const std::vector<double> before = f.projection;
    f.wells_counted = 5.0;
    f.wells_target = 3.0;
    EXPECT_EQ(step(f, rp, 6, inputs()), "");
    ASSERT_EQ(f.wells_shut_in.size(), 2u);
    const double p = rate(100, 2000, 2005);
    EXPECT_EQ(p, 10.0);
    // lowest share first, this year's production given back
    EXPECT_EQ(expand(f.wells_shut_in)[0].remaining, (10 - p) + p);
    EXPECT_EQ(expand(f.wells_shut_in)[1].remaining, (20 - p) + p);
    ASSERT_EQ(f.wells_online.size(), 3u);
    // The wells that stay online come out sorted by rising share, not in the order in which they
    // were added.
    EXPECT_EQ(expand(f.wells_online)[0].remaining, 40 - p);
    EXPECT_EQ(expand(f.wells_online)[1].remaining, 60 - p);
    EXPECT_EQ(expand(f.wells_online)[2].remaining, 90 - p);
    EXPECT_EQ(f.shut_in_total, 2.0);
    EXPECT_EQ(f.wells_counted, 3.0);
    for (int y = 2000; y <= 2020; ++y) {
        const double expect = y < 2005 ? before[y - 2000] : 3 * rate(100, 2000, y);
        EXPECT_NEAR(f.projection[y - 2000], expect, 1e-12) << y;
        EXPECT_NEAR(rp[y - 2000], expect, 1e-12) << y;
    }
    EXPECT_EQ(f.projection[4], before[4]);
    // Five wells at 10 less the two shut in leaves 30; the subtraction is done one well at a time,
    // as the step does it.
    EXPECT_EQ(f.production_this_year, (5 * p - p) - p);
}

TEST(FieldStep, ShutMoreThanOnline) {
    Field f = new_field();
    f.wells_online = {{2000, 2020, 50, 100}};
    f.last_projected_year = 2020;
    f.projection.assign(21, 1.0);
    std::vector<double> rp(21, 1.0);
    // The count and the target ask for three wells to be shut while just one is online. That one
    // is shut, the message gives 1 and 3, and the shortfall of 2 is added to the target of 0.
    f.wells_counted = 3.0;
    f.wells_target = 0.0;
    EXPECT_EQ(step(f, rp, 6, inputs()), "you want to shut too many wells 1 3\n");
    EXPECT_EQ(f.wells_shut_in.size(), 1u);
    EXPECT_EQ(f.shut_in_total, 1.0);
    EXPECT_EQ(f.wells_counted, 2.0);  // the target corrected by the shortfall
}

TEST(FieldStep, DisruptionRampsTheTargetDown) {
    // Between 2000 and 2010 the level falls in a straight line from 1 to 0.5, applied to the 40
    // wells at the start: 2001 gives 0.95 x 40 = 38 and 2005 gives 0.75 x 40 = 30.
    const std::vector<Disruption> d{{2000, 2010, 1.0, 0.5}};
    Field f = new_field(1e6, 100.0);
    f.wells_target = 40.0;
    const FieldStepInputs in = inputs();
    std::vector<double> rp;
    std::vector<double> targets;
    for (int fy = 1; fy <= 11; ++fy) {
        step(f, rp, fy, in, d);
        targets.push_back(f.wells_target);
        EXPECT_TRUE(f.disrupted) << fy;
        EXPECT_EQ(f.unrounded_target, f.wells_target);
    }
    EXPECT_EQ(f.disruption_index, 1.0);
    EXPECT_EQ(f.wells_at_disruption_start, 40.0);
    EXPECT_EQ(targets[0], 40.0);   // 2000
    EXPECT_EQ(targets[1], 38.0);   // 2001
    EXPECT_EQ(targets[5], 30.0);   // 2005
    EXPECT_EQ(targets[10], 20.0);  // 2010
    // Wells follow the target one year late: the step of 2010 works towards the 22 set in 2009
    // (0.55 x 40), while it sets 20 for the next year.
    EXPECT_EQ(f.wells_online.size(), 22u);
    // 2011: the disruption is over and growth resumes from 20
    const double cumulative_production_before = f.cumulative_production_before;
    step(f, rp, 12, in, d);
    EXPECT_FALSE(f.disrupted);
    const double diff = f.cumulative_production - cumulative_production_before;
    // The growth rule: the share of the field produced over the interval times the drilling pace,
    // plus the old level of 20, plus a quarter of it. The target is this value rounded up.
    const double g = (diff / 1e6) * f.drilling_pace + 20.0 + 0.25 * 20.0;
    EXPECT_EQ(f.unrounded_target, g);
    EXPECT_EQ(f.wells_target, std::ceil(g));
}

TEST(FieldStep, DisruptionEndingTheYearBeforeItStarts) {
    // a schedule that makes no sense: start 2000, end 1999; the field is
    // disrupted, its growth level reset to the target
    const std::vector<Disruption> d{{2000, 1999, 1.0, 0.5}};
    Field f = new_field();
    std::vector<double> rp;
    step(f, rp, 1, inputs(), d);
    EXPECT_TRUE(f.disrupted);
    // The growth rule would have set 2 here, as it does in the first-step test, so a target of 1
    // shows that the disruption rule was applied.
    EXPECT_EQ(f.wells_target, 1.0);  // level 1 at the start: ceil(1 x 1)
}

struct ExhaustionCase {
    const char* name;
    int drilled;
    double maxwells;
    int shut;
    bool active;
    bool drilling_out;
};

class FieldExhaustion : public testing::TestWithParam<ExhaustionCase> {};

// With nothing projected ahead, a field is finished only if wells drilled minus wells shut in
// equals maxwells exactly; otherwise it stays active and aims for maxwells. Three drilled with one
// shut in gives 2, not 3, so that field goes on.
TEST_P(FieldExhaustion, NothingProjectedForNextYear) {
    const ExhaustionCase& c = GetParam();
    Field f = new_field(1000.0, c.maxwells);
    f.projection.assign(6, 0.0);
    f.last_projected_year = 2005;
    f.wells_drilled = c.drilled;
    // A count of 0 must add no well at all, which the cases without shut-in wells rely on.
    f.wells_shut_in.push_back(Well{1990, 2010, 1, 1}, static_cast<std::size_t>(c.shut));
    // An equal count and target leave the step nothing to drill, reopen or shut, so the numbers of
    // the case reach the end-of-field test unchanged.
    f.wells_counted = f.wells_target = 2.0;
    std::vector<double> rp;
    step(f, rp, 5, inputs());
    EXPECT_EQ(f.active, c.active);
    EXPECT_EQ(f.drilling_out, c.drilling_out);
    if (c.drilling_out) {
        EXPECT_EQ(f.wells_target, c.maxwells);
    }
    EXPECT_EQ(f.production_this_year, 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FieldExhaustion,
    testing::Values(ExhaustionCase{"finished", 3, 3.0, 0, false, false},
                    ExhaustionCase{"wellsLeftToDrill", 2, 3.0, 0, true, true},
                    ExhaustionCase{"oneShutIn", 3, 3.0, 1, true, true},
                    ExhaustionCase{"shutInsOffTheTotal", 4, 3.0, 1, false, false},
                    // more shut in than drilled: the unsigned difference
                    // wraps and never matches
                    ExhaustionCase{"moreShutInThanDrilled", 1, 3.0, 4, true, true}),
    [](const testing::TestParamInfo<ExhaustionCase>& case_info) {
        return std::string(case_info.param.name);
    });

TEST(FieldStep, ExhaustedFieldDrillsOut) {
    // with drilling_out set the growth rule no longer moves the target
    Field f = new_field(1000.0, 3.0);
    f.projection.assign(6, 0.0);
    f.last_projected_year = 2005;
    // The well already drilled exists only as a count. After the target rises to 3, the second
    // step drills two more, which gives three drilled but two online.
    f.wells_drilled = 1;
    f.wells_counted = f.wells_target = 1.0;
    std::vector<double> rp;
    step(f, rp, 5, inputs());
    EXPECT_TRUE(f.drilling_out);
    EXPECT_EQ(f.wells_target, 3.0);
    step(f, rp, 6, inputs());
    EXPECT_EQ(f.wells_drilled, 3);
    EXPECT_EQ(f.wells_online.size(), 2u);
    EXPECT_EQ(f.wells_target, 3.0);
}

// The growth rule at maxwells: the target stays at the cap; the unrounded
// target W is left as it was only when the field already counts maxwells
// wells, else it takes the grown value.
struct GrowthCapCase {
    const char* name;
    double counted;
    std::size_t online;  // of size 1000, with 1000 left
    double unrounded_after;
};

class GrowthCappedAtMaxwells : public testing::TestWithParam<GrowthCapCase> {};

TEST_P(GrowthCappedAtMaxwells, TargetStaysAtTheCap) {
    const GrowthCapCase& c = GetParam();
    Field f = new_field(1000.0, 5.0);
    // Ones in every year give a production of 1 for last year and something for next year too, so
    // the field is not taken for exhausted.
    f.projection.assign(30, 1.0);
    f.last_projected_year = 2029;
    f.wells_counted = f.wells_target = c.counted;
    f.wells_online.push_back(Well{2000, 2020, 1000, 1000}, c.online);
    f.unrounded_target = 4.5;
    std::vector<double> rp;
    step(f, rp, 5, inputs());
    EXPECT_EQ(f.wells_target, 5.0);
    EXPECT_EQ(f.unrounded_target, c.unrounded_after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GrowthCappedAtMaxwells,
    testing::Values(GrowthCapCase{"atTheCap", 5.0, 0, 4.5},
                    // last year's production 1 of 1000 at the pace (5 - 1) / 10
                    GrowthCapCase{"belowTheCap", 4.0, 4, (1.0 / 1000.0) * 0.4 + 4.5 + 0.25 * 4.5}),
    [](const testing::TestParamInfo<GrowthCapCase>& case_info) {
        return std::string(case_info.param.name);
    });

TEST(FieldStep, RescaleOfCumulativeProduction) {
    Field f = new_field(1000.0, 100.0);
    // Field year 3 is 2002, so last year's production is the entry at index 1, which is 2.
    f.projection = {1.0, 2.0, 3.0, 4.0, 5.0};
    f.last_projected_year = 2004;
    f.cumulative_production = 10.0;
    f.cumulative_production_before = 9.0;
    f.drilling_pace_before = 2.0;
    f.drilling_pace = 4.0;
    f.wells_counted = f.wells_target = 0.0;
    FieldStepInputs in = inputs();
    in.wellsscale_changed = true;
    std::vector<double> rp;
    step(f, rp, 3, in);
    // Last year's 2 is added first and the sum is then scaled by the old pace over the new: 12 x 2
    // / 4 = 6.
    EXPECT_EQ(f.cumulative_production, (10.0 + 2.0) * 2.0 / 4.0);
    EXPECT_EQ(f.cumulative_production_before, f.cumulative_production);
    // diff is last year's production, 2
    EXPECT_EQ(f.unrounded_target, (2.0 / 1000.0) * 4.0 + 1.0 + 0.25 * 1.0);

    // In its first year a field has no past production, so a leftover value of 3 is cleared
    // instead of being scaled.
    Field first = new_field();
    first.cumulative_production_before = 3.0;
    step(first, rp, 1, in);
    EXPECT_EQ(first.cumulative_production, 0.0);
    EXPECT_EQ(first.cumulative_production_before, 0.0);
}

TEST(FieldStep, FinishedWellsStayOnlineUntilEmpty) {
    // the end test compares the field year with a calendar year
    Field f = new_field();
    // Both wells are past their end year, and only the amount left tells them apart: exactly 0
    // removes a well, while 1e-12 is enough to keep it.
    f.wells_online = {{1980, 2000, 1e-12, 100}, {1980, 2000, 0.0, 100}};
    f.projection.assign(30, 1.0);
    f.last_projected_year = 2029;
    f.wells_counted = f.wells_target = 2.0;
    std::vector<double> rp;
    step(f, rp, 25, inputs());
    ASSERT_EQ(f.wells_online.size(), 1u);
    EXPECT_EQ(expand(f.wells_online)[0].remaining, 1e-12);
}

TEST(FieldStep, ShortProjectionReadsAsZero) {
    // a long pause: the projection ends before the field year
    Field f = new_field(1000.0, 10.0);
    // The entries cover 2000 to 2002 and the step is for 2004, so both last year and this year lie
    // past the end. They read as 0, and the cumulative 6 stays as it is.
    f.projection = {1.0, 2.0, 3.0};
    f.last_projected_year = 2002;
    f.wells_counted = f.wells_target = 0.0;
    f.cumulative_production = 6.0;
    std::vector<double> rp;
    step(f, rp, 5, inputs());
    // The step adds a single entry; it does not fill the gap up to the field year.
    EXPECT_EQ(f.projection.size(), 4u);
    EXPECT_EQ(f.cumulative_production, 6.0);
    EXPECT_EQ(f.production_this_year, 0.0);
    EXPECT_TRUE(f.drilling_out);
}

TEST(FieldStep, ShutWellPastTheProjectionExtendsIt) {
    Field f = new_field();
    // The well's end in 2030 lies beyond both projections. Taking its output out up to that year
    // stretches each to 31 entries, 2000 to 2030, even though they start at different lengths.
    f.wells_online = {{2004, 2030, 100, 100}};
    f.projection.assign(6, 0.0);
    f.last_projected_year = 2005;
    std::vector<double> rp(3, 0.0);
    f.wells_counted = 1.0;
    f.wells_target = 0.0;
    step(f, rp, 6, inputs());
    EXPECT_EQ(f.projection.size(), 31u);
    EXPECT_EQ(rp.size(), 31u);
    // Negative because the zero projection set up above never held this well's output.
    EXPECT_EQ(f.projection[10], -rate(100, 2004, 2010));
    EXPECT_EQ(rp[30], -rate(100, 2004, 2030));
}

// Runs of identical wells behave as the wells one by one: a shut-in of k
// wells of a run subtracts each well's production in turn, not k times it.
TEST(FieldStep, ShutInOfPartOfARunSubtractsWellByWell) {
    Field f = new_field();
    // An uneven size, together with the large offset added below, makes rounding visible:
    // subtracting p twice then differs from subtracting 2p in at least one year.
    const double U = 73.1;
    f.wells_online.push_back({2000, life(U, 2000), 50, U}, 5);
    f.last_projected_year = 2020;
    f.projection.assign(21, 0.0);
    for (int y = 2000; y <= 2020; ++y)
        f.projection[y - 2000] = 12345.678 + 5 * rate(U, 2000, y);
    std::vector<double> rp = f.projection;
    const std::vector<double> before = f.projection;
    f.wells_counted = 5.0;
    f.wells_target = 3.0;
    step(f, rp, 6, inputs());  // 2005
    EXPECT_EQ(f.wells_online.size(), 3u);
    ASSERT_EQ(f.wells_shut_in.size(), 2u);
    bool orderseen = false;
    for (int y = 2005; y <= static_cast<int>(life(U, 2000)); ++y) {
        const double p = rate(U, 2000, y);
        const double x = before[y - 2000];
        EXPECT_EQ(f.projection[y - 2000], (x - p) - p) << y;
        EXPECT_EQ(rp[y - 2000], (x - p) - p) << y;
        orderseen = orderseen || (x - p) - p != x - 2 * p;
    }
    EXPECT_TRUE(orderseen);  // the case tells the two apart
    EXPECT_EQ(expand(f.wells_shut_in)[1].remaining,
              (50 - rate(U, 2000, 2005)) + rate(U, 2000, 2005));
}

TEST(FieldStep, ReopeningARunAddsWellByWell) {
    Field f = new_field();
    // The second argument is the number of identical wells in the run. The run of four lies below
    // the single well, so the single well is reopened first and the run is split, three going
    // online and one staying shut in.
    f.wells_shut_in.push_back({1990, 2010, 31.7, 40}, 4);
    f.wells_shut_in.push_back({1991, 2011, 7.3, 40}, 1);
    f.projection.assign(5, 0.1);
    f.last_projected_year = 2004;
    f.wells_target = 4.0;
    std::vector<double> rp(5, 0.1);
    step(f, rp, 5, inputs());  // 2004: the last shut (7.3) and three of the run
    ASSERT_EQ(f.wells_online.size(), 4u);
    EXPECT_EQ(expand(f.wells_online)[0].size, 7.3);
    EXPECT_EQ(expand(f.wells_online)[3].size, 31.7);
    EXPECT_EQ(f.wells_online.runs.size(), 2u);
    ASSERT_EQ(f.wells_shut_in.size(), 1u);
    bool orderseen = false;
    for (int y = 2004; y <= static_cast<int>(life(31.7, 2004)); ++y) {
        // The old projection of 0.1 ends with 2004; the years after it are new entries that start
        // from 0.
        const double start = y == 2004 ? 0.1 : 0.0;
        const double p = rate(31.7, 2004, y);
        const double expect = ((start + rate(7.3, 2004, y) + p) + p) + p;
        EXPECT_EQ(f.projection[y - 2000], expect) << y;
        EXPECT_EQ(rp[y - 2000], expect) << y;
        orderseen = orderseen || expect != start + rate(7.3, 2004, y) + 3 * p;
    }
    EXPECT_TRUE(orderseen);
}

TEST(FieldStep, CapacityAdmitsPartOfABatchOfIdenticalWells) {
    // ten new wells of one size, tested one after the other against the
    // capacity, worked out here well by well
    Field f = new_field(1000.0, 10.0);
    f.wells_target = 10.0;
    FieldStepInputs in = inputs();
    in.URRexponent = 1.0;
    const double U = 100.0;
    double pk = 0.0;
    for (int y = 2000; y <= 2020; ++y)
        pk = std::max(pk, rate(U, 2000, y));
    // Well k is tested at 2k - 1 plateau rates, since the k - 1 wells before it count once for the
    // resource and once for the field. The sixth needs 11 and passes; the seventh needs 13 and
    // fails, as do the three after it.
    in.capacity = 12.5 * pk;
    std::vector<double> fp(22, 0.0), res(22, 0.0);
    double trial = 0.0, committed = 0.0;
    std::size_t accepted = 0;
    for (int i = 0; i < 10; ++i) {
        for (int y = 2000; y <= 2020; ++y)
            trial = std::max(trial, res[y - 2000] + fp[y - 2000] + rate(U, 2000, y));
        if (trial <= in.capacity) {
            committed = trial;
            ++accepted;
            for (int y = 2000; y <= 2020; ++y) {
                fp[y - 2000] += rate(U, 2000, y);
                res[y - 2000] += rate(U, 2000, y);
            }
        } else {
            // The trial peak is a running maximum, so it has to return to the last accepted value.
            // Otherwise one rejected well would block every later one, even a smaller one.
            trial = committed;
        }
    }
    // some pass, and at least two in a row are turned down
    ASSERT_GT(accepted, 0u);
    ASSERT_LT(accepted, 8u);
    std::vector<double> rp;
    step(f, rp, 1, in);
    EXPECT_EQ(f.wells_online.size(), accepted);
    EXPECT_EQ(f.wells_shut_in.size(), 10 - accepted);
    // The rejected wells are identical and follow one another, so they must be stored as one run.
    EXPECT_EQ(f.wells_shut_in.runs.size(), 1u);
    EXPECT_EQ(f.wells_drilled, 10);
    EXPECT_EQ(f.peak_committed, committed);
    EXPECT_EQ(f.peak_trial, committed);
    for (int y = 2000; y <= 2020; ++y) {
        EXPECT_EQ(f.projection[y - 2000], fp[y - 2000]) << y;
        EXPECT_EQ(rp[y - 2000], res[y - 2000]) << y;
    }
    EXPECT_EQ(f.wells_counted, static_cast<double>(accepted));
}

// The bounds that keep a run finite: the step stops before it extends a
// projection or drills, and says why.
struct BoundCase {
    const char* name;
    double shutoffpercent;
    double peakfraction;
    double last_projected_year;
    // Wells of the resource's other fields, which count towards the same bound as this field's
    // own.
    double wells_drilled_elsewhere;
    const char* reason;  // empty: the step goes through
};

class FieldBounds : public testing::TestWithParam<BoundCase> {};

TEST_P(FieldBounds, StopBeforeExtending) {
    const BoundCase& c = GetParam();
    Field f = new_field();
    f.last_projected_year = c.last_projected_year;
    f.wells_target = 3.0;
    FieldStepInputs in = inputs();
    in.shutoffpercent = c.shutoffpercent;
    in.peakfraction = c.peakfraction;
    in.wells_drilled_elsewhere = c.wells_drilled_elsewhere;
    std::vector<double> rp;
    std::ostringstream messages;
    std::string reason;
    FieldScratch scratch;
    // Calls step_field directly, because the step helper treats a refused year as a test failure.
    const bool done = step_field(f, rp, 1, in, {}, scratch, reason, messages);
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(done, reason.empty());
    if (done) {
        EXPECT_EQ(f.wells_drilled, 3);
        return;
    }
    // A refused step must leave no trace: no resource projection, no wells and no drilling
    // counted.
    EXPECT_TRUE(rp.empty());
    EXPECT_EQ(f.projection.size(), 1u);
    EXPECT_EQ(f.wells_drilled, 0);
    EXPECT_TRUE(f.wells_online.empty());
}

const char* const endless =
    "a well's life is endless or longer than 10000 years (shutoffpercent 0, or peakfraction "
    "near 0)";

INSTANTIATE_TEST_SUITE_P(
    Cases, FieldBounds,
    testing::Values(BoundCase{"fine", 0.1, 0.1, 2000, 0, ""},
                    BoundCase{"endless", 0.0, 0.1, 2000, 0, endless},
                    BoundCase{"nearzeropeak", 0.1, 1e-6, 2000, 0, endless},
                    BoundCase{"longprojection", 0.1, 0.1, -8000, 0,
                              "a projection would grow beyond 10000 entries"},
                    BoundCase{"wellsatthebound", 0.1, 0.1, 2000, kMaxWells - 3, ""},
                    BoundCase{"wellspastthebound", 0.1, 0.1, 2000, kMaxWells - 2,
                              "more than 10000000 wells drilled in one resource"}),
    [](const testing::TestParamInfo<BoundCase>& case_info) {
        return std::string(case_info.param.name);
    });

// A well's yearly rates are worked out once, when its curve is made, and
// read back in the later years (Field::well_rates); a block of them is
// freed once no run reads it. A field stepped for 80 years, with shut-ins and
// reopenings (a disruption), with a capacity, or with a change of the well
// shape (every curve made anew), must hold the same bits as the same field
// whose rates are all worked out from the curves again each year.
struct KeptRatesCase {
    const char* name;
    double capacity;           // -1 none
    double shutoff_from_2040;  // shutoffpercent from 2040 on (0.1 before)
};

class KeptRates : public testing::TestWithParam<KeptRatesCase> {};

void forget_kept_rates(WellRuns& runs) {
    for (WellRun& run : runs.runs)
        run.rates_count = 0;
}

TEST_P(KeptRates, SameBitsAsTheCurves) {
    const KeptRatesCase& c = GetParam();
    const std::vector<Disruption> d{{2012, 2016, 1.0, 0.6}, {2050, 2052, 1.0, 0.5}};
    Field kept = new_field(1e4, 2000.0);
    Field anew = kept;
    std::vector<double> rp_kept, rp_anew;
    bool shut = false;
    bool dropped = false;
    for (int fy = 1; fy <= 80; ++fy) {
        FieldStepInputs in = inputs(c.capacity);
        if (2000 + fy - 1 >= 2040)
            in.shutoffpercent = c.shutoff_from_2040;
        forget_kept_rates(anew.wells_online);
        forget_kept_rates(anew.wells_shut_in);
        step(kept, rp_kept, fy, in, d);
        step(anew, rp_anew, fy, in, d);
        shut = shut || !kept.wells_shut_in.empty();
        dropped = dropped || kept.well_rates.first_block > 0;
        ASSERT_EQ(kept.projection, anew.projection) << fy;
        ASSERT_EQ(rp_kept, rp_anew) << fy;
        ASSERT_EQ(kept.wells_online.runs.size(), anew.wells_online.runs.size()) << fy;
        const std::vector<Well> a = expand(kept.wells_online), b = expand(anew.wells_online);
        for (std::size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ(std::memcmp(&a[i], &b[i], sizeof(Well)), 0) << fy << " well " << i;
        const std::vector<Well> sa = expand(kept.wells_shut_in), sb = expand(anew.wells_shut_in);
        ASSERT_EQ(sa.size(), sb.size()) << fy;
        for (std::size_t i = 0; i < sa.size(); ++i)
            ASSERT_EQ(std::memcmp(&sa[i], &sb[i], sizeof(Well)), 0) << fy << " shut " << i;
        ASSERT_EQ(kept.cumulative_production, anew.cumulative_production) << fy;
        // a change of shape makes every curve anew (the kept rates go with it)
        for (const WellRun& run : kept.wells_online.runs)
            ASSERT_EQ(run.curve_shape, kept.shape_number) << fy;
    }
    // the case exercises what it is about: many wells, shut-ins, and blocks
    // of rates dropped once read
    EXPECT_GT(kept.wells_drilled, 100);
    EXPECT_TRUE(shut);
    EXPECT_TRUE(dropped);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeptRates,
                         testing::Values(KeptRatesCase{"uncapped", -1.0, 0.1},
                                         KeptRatesCase{"capacity", 300.0, 0.1},
                                         KeptRatesCase{"shapechange", -1.0, 0.05},
                                         KeptRatesCase{"capacityandshapechange", 300.0, 0.05}),
                         [](const testing::TestParamInfo<KeptRatesCase>& case_info) {
                             return std::string(case_info.param.name);
                         });

TEST(FieldStep, BoundOnTheFieldProjectionAtTheEndOfAStep) {
    // the yearly entry of the bookkeeping would be entry 10001
    Field f = new_field();
    f.projection.assign(kMaxProjection, 0.0);
    // Set far beyond the new well's end in 2020, so the well itself needs no extension and the
    // refusal comes from the extra yearly entry alone.
    f.last_projected_year = 2000 + 9999;
    std::vector<double> rp;
    std::ostringstream messages;
    std::string reason;
    FieldScratch scratch;
    EXPECT_FALSE(step_field(f, rp, 1, inputs(), {}, scratch, reason, messages));
    EXPECT_EQ(reason, "a projection would grow beyond 10000 entries");
    EXPECT_EQ(f.projection.size(), kMaxProjection);
}

}  // namespace
}  // namespace depletion
