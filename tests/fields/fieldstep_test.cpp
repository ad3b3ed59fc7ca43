/*
 * Checks step_field, which advances one field by one year: it brings the wells to the target set
 * the year before by reopening, drilling or shutting, updates the projections, and sets the target
 * for the next year. inputs() and newfield() build a plain case, and prod() and life() give the
 * expected rate and end of a single well. Field year 1 is 2000, so index y - 2000 addresses a year
 * in both the field projection and the resource projection rp. The Field and rp carry the state
 * between calls, which is why tests that start in a later year fill in projections, lastprojyear
 * and well counts by hand. Exact comparisons make the order of additions part of what is tested.
 */
#include "fields/fieldstep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fields/wellprofile.h"

namespace depletion {
namespace {

// Wells of this resource follow the reference curve scaled by their size:
// plateau rate U / 10, half of U in decline, life of 20 years.
FieldStepInputs inputs(double capacity = -1.0) {
    // The default capacity of -1 switches the capacity test off. The profile fractions are
    // repeated as literals in prod() and life(), so a change here has to be made there as well.
    FieldStepInputs in;
    in.timedelay = 0;
    in.resstart = 2000;
    in.declinefraction = 0.5;
    in.peakfraction = 0.1;
    in.shutoffpercent = 0.1;
    in.rampup = 2.0;
    in.capacity = capacity;
    in.URRexponent = 0.5;
    in.wellgrowth = 0.25;
    in.maxwellURR = 1e9;
    return in;
}

// Rate in year y of a well of size U started in year s, with half of U in decline and a plateau of
// U / 10. For U = 100 started in 2000 it gives 0.625 in 2000 and 10 on the plateau.
double prod(double U, double s, double y) {
    return well_rate(U, U * 0.5, U * 0.1, s, y, 0.1, 2.0);
}
// Returns the calendar year in which the well ends, not a duration: a start in 2000 gives 2020.
double life(double U, double s) {
    return well_life(U, U * 0.5, U * 0.1, s, 0.1, 2.0);
}

// A field as the multi-field model creates it, found in 2000.
Field newfield(double fieldURR = 1000.0, double maxwells = 100.0) {
    // The two scales start equal, so converting cumulative production between them has no effect
    // unless a test changes one. With the default 100 wells the scale is 99 / 10 = 9.9.
    Field f;
    f.discyear = 2000;
    f.lastprojyear = 2000;
    f.fieldURR = fieldURR;
    f.maxwells = maxwells;
    f.newscale = (maxwells - 1.0) / 10.0;
    f.oldscale = f.newscale;
    return f;
}

// the wells of a list one by one
std::vector<Well> wells(const WellRuns& list) {
    // A list stores identical wells as runs with a count; expanding it lets a test address each
    // well by its position.
    return expand(list);
}

std::string stepcaptured(Field& f, std::vector<double>& rp, int fieldyear,
                         const FieldStepInputs& in, const std::vector<Disruption>& d = {}) {
    // The capture has to start before the step, since the messages go to the std::cout passed in.
    testing::internal::CaptureStdout();
    step_field(f, rp, fieldyear, in, d, std::cout);
    return testing::internal::GetCapturedStdout();
}

TEST(FieldStep, FirstStepDrillsOneWell) {
    Field f = newfield();
    // Arbitrary marks: both must come through unchanged, which shows that the peaks are not
    // touched while the capacity test is off.
    f.peakcommitted = 7.0;
    f.peaktrial = 8.0;
    std::vector<double> rp;
    EXPECT_EQ(stepcaptured(f, rp, 1, inputs()), "");
    // The first n wells together hold (n / maxwells)^URRexponent of the field, so with an exponent
    // of 0.5 the first of 100 wells gets a tenth of 1000.
    const double U = std::pow(1.0 / 100.0, 0.5) * 1000.0;
    EXPECT_DOUBLE_EQ(U, 100.0);
    ASSERT_EQ(f.wellsonline.size(), 1u);
    const Well w = wells(f.wellsonline)[0];
    EXPECT_EQ(w.starttime, 2000.0);
    EXPECT_EQ(w.endtime, 2020.0);
    EXPECT_EQ(w.wellURR, U);
    // The first year's production is taken off the reserve in the same step that drills the well.
    EXPECT_EQ(w.remaining, U - prod(U, 2000, 2000));
    EXPECT_EQ(f.drilled, 1);
    EXPECT_EQ(f.drilledbefore, 0);
    EXPECT_EQ(f.URRdrilled, U);
    EXPECT_EQ(f.lastprojyear, 2020.0);
    // years 2000..2020 plus the entry for the next field year
    ASSERT_EQ(f.fieldprod.size(), 22u);
    ASSERT_EQ(rp.size(), 22u);
    for (int y = 2000; y <= 2020; ++y) {
        EXPECT_EQ(f.fieldprod[y - 2000], prod(U, 2000, y));
        EXPECT_EQ(rp[y - 2000], prod(U, 2000, y));
    }
    EXPECT_EQ(f.prodthisyear, prod(U, 2000, 2000));
    EXPECT_EQ(f.prodthisyear, 0.625);
    // nothing is tested without a capacity
    EXPECT_EQ(f.peakcommitted, 7.0);
    EXPECT_EQ(f.peaktrial, 8.0);
    // next target: 1 x (1 + 0.25) rounded up
    EXPECT_EQ(f.wellsnow, 1.0);
    EXPECT_EQ(f.wellsgrowth, 1.25);
    EXPECT_EQ(f.wellstarget, 2.0);
    // Cumulative production runs a year behind: each step adds the year before, and the first step
    // has none to add.
    EXPECT_EQ(f.cumprod, 0.0);
    EXPECT_EQ(f.active, 1);
    EXPECT_EQ(f.drillall, 0);
}

TEST(FieldStep, FirstWellCappedByMaxwellURR) {
    Field f = newfield();
    FieldStepInputs in = inputs();
    // Without the cap the well would get 100. URRdrilled has to follow the capped size, as it
    // records what the drilled wells really hold.
    in.maxwellURR = 40.0;
    std::vector<double> rp;
    step_field(f, rp, 1, in, {}, std::cout);
    ASSERT_EQ(f.wellsonline.size(), 1u);
    EXPECT_EQ(wells(f.wellsonline)[0].wellURR, 40.0);
    EXPECT_EQ(f.URRdrilled, 40.0);
}

TEST(FieldStep, SeveralNewWellsShareOneProfile) {
    Field f = newfield(900.0, 9.0);
    f.wellstarget = 3.0;
    FieldStepInputs in = inputs();
    in.URRexponent = 1.0;
    std::vector<double> rp;
    step_field(f, rp, 1, in, {}, std::cout);
    // Exponent 1 shares the field evenly: 3 of 9 wells hold 300 of 900, so each gets 100.
    // Subtracting 0.0 stands for the share of wells drilled earlier, none here.
    const double U = (std::pow(3 / 9.0, 1.0) - 0.0) * 900.0 / 3;
    ASSERT_EQ(f.wellsonline.size(), 3u);
    EXPECT_EQ(wells(f.wellsonline)[2].wellURR, U);
    EXPECT_EQ(f.URRdrilled, 3 * U);
    // added as (target - cur) x prod, once per year
    EXPECT_EQ(f.fieldprod[4], 3.0 * prod(U, 2000, 2004));
    EXPECT_EQ(rp[4], 3.0 * prod(U, 2000, 2004));
}

TEST(FieldStep, CapacityRejectsANewWell) {
    // Each new well is tested with the resource and the field projection
    // on top of its own: peaks pk, 3 pk, 5 pk for three identical wells.
    Field f = newfield(900.0, 9.0);
    f.wellstarget = 3.0;
    FieldStepInputs in = inputs();
    in.URRexponent = 1.0;
    const double U = (std::pow(3 / 9.0, 1.0) - 0.0) * 900.0 / 3;
    double pk = 0.0;
    for (int y = 2000; y <= 2020; ++y)
        pk = std::max(pk, prod(U, 2000, y));
    // The limit of 4 pk lies between the second test (3 pk) and the third (5 pk), so exactly the
    // last well is turned down.
    in.capacity = 4.0 * pk;
    std::vector<double> rp;
    step_field(f, rp, 1, in, {}, std::cout);
    ASSERT_EQ(f.wellsonline.size(), 2u);
    ASSERT_EQ(f.wellsshut.size(), 1u);
    const Well w = wells(f.wellsshut)[0];
    EXPECT_EQ(w.starttime, 2000.0);
    EXPECT_EQ(w.endtime, life(U, 2000));
    // A rejected well has produced nothing, so its whole size stays in reserve for a later
    // reopening.
    EXPECT_EQ(w.remaining, U);
    EXPECT_EQ(w.wellURR, U);
    // The rejected well is counted as drilled, otherwise its share of the field would be handed
    // out a second time.
    EXPECT_EQ(f.drilled, 3);
    EXPECT_EQ(f.URRdrilled, 3 * U);
    EXPECT_EQ(f.peakcommitted, 3.0 * pk);
    // After a rejection the trial peak goes back to the committed one; left at 5 pk it would fail
    // every later well.
    EXPECT_EQ(f.peaktrial, 3.0 * pk);
    EXPECT_EQ(rp[4], 2.0 * pk);  // two accepted wells at plateau in 2004
    EXPECT_EQ(f.fieldprod[4], 2.0 * pk);
    // one lower than the step's target, and growth starts from there
    EXPECT_EQ(f.wellsnow, 2.0);
    // No cumulative production yet, so only the growth term adds: 2 + 0.5 = 2.5, rounded up to a
    // target of 3.
    EXPECT_EQ(f.wellsgrowth, 2.0 + 0.25 * 2.0);
    EXPECT_EQ(f.wellstarget, 3.0);
}

TEST(FieldStep, ReopeningTakesLastShutFirst) {
    Field f = newfield();
    // Each well is written as start, end, remaining reserve and size. Reopening works from the
    // back of the list, so 50 and then 30 come online and the well of 1990 stays shut.
    f.wellsshut = {{1990, 2010, 10, 20}, {1991, 2011, 30, 40}, {1992, 2012, 50, 60}};
    f.wellstarget = 2.0;
    f.wellsnow = 0.0;
    std::vector<double> rp;
    EXPECT_EQ(stepcaptured(f, rp, 5, inputs()), "");  // year 2004
    ASSERT_EQ(f.wellsonline.size(), 2u);
    EXPECT_EQ(wells(f.wellsonline)[0].starttime, 2004.0);
    // A reopened well starts a new life: its remaining reserve becomes its size, and its end is
    // worked out again from 2004.
    EXPECT_EQ(wells(f.wellsonline)[0].endtime, life(50, 2004));
    EXPECT_EQ(wells(f.wellsonline)[0].wellURR, 50.0);
    EXPECT_EQ(wells(f.wellsonline)[0].remaining, 50.0 - prod(50, 2004, 2004));
    EXPECT_EQ(wells(f.wellsonline)[1].wellURR, 30.0);
    ASSERT_EQ(f.wellsshut.size(), 1u);
    EXPECT_EQ(wells(f.wellsshut)[0].starttime, 1990.0);
    EXPECT_EQ(f.drilled, 0);  // the target is met without drilling
    EXPECT_EQ(f.fieldprod[4], prod(50, 2004, 2004) + prod(30, 2004, 2004));
    EXPECT_EQ(f.lastprojyear, 2024.0);
    // Index 24 is 2024, the last year of both wells; the projection must reach that far for them
    // to be counted.
    EXPECT_EQ(rp[4 + 20], prod(50, 2004, 2024) + prod(30, 2004, 2024));
    EXPECT_EQ(f.wellsnow, 2.0);
}

TEST(FieldStep, ReopeningTooFewThenDrills) {
    Field f = newfield();
    f.wellsshut = {{1990, 2010, 10, 20}};
    f.wellstarget = 3.0;
    std::vector<double> rp;
    step_field(f, rp, 5, inputs(), {}, std::cout);
    EXPECT_TRUE(f.wellsshut.empty());
    ASSERT_EQ(f.wellsonline.size(), 3u);
    EXPECT_EQ(wells(f.wellsonline)[0].wellURR, 10.0);
    EXPECT_EQ(f.drilled, 2);
    // Only newly drilled wells enter the size law: two of 100 hold sqrt(0.02) x 1000 = 141.4, so
    // 70.7 each, while the reopened well fills the third place.
    EXPECT_DOUBLE_EQ(wells(f.wellsonline)[1].wellURR, std::pow(0.02, 0.5) * 1000.0 / 2);
}

TEST(FieldStep, ReopeningNegativeRemainingWarns) {
    Field f = newfield();
    f.wellsshut = {{1990, 2010, -2, 20}};
    f.wellstarget = 1.0;
    std::vector<double> rp;
    // The message ends in the fixed text -1 followed directly by the reserve -2, which is why it
    // reads -1-2.
    EXPECT_EQ(stepcaptured(f, rp, 5, inputs()),
              "warning remaining reserves are negative, panic if the following is smaller than "
              "-1-2\n");
    ASSERT_EQ(f.wellsonline.size(), 1u);
    // A negative reserve is brought online as a well of size 0, so it takes a place in the target
    // but produces nothing.
    EXPECT_EQ(wells(f.wellsonline)[0].wellURR, 0.0);
    EXPECT_EQ(wells(f.wellsonline)[0].starttime, 2004.0);
}

TEST(FieldStep, ReopeningRejectedWellsStayInOrder) {
    // D is small and passes; C and B are too large and wait on, in their
    // original order, behind A.
    Field f = newfield();
    f.wellsshut = {{1990, 2010, 1, 1},
                   {1991, 2011, 1000, 1000},
                   {1992, 2012, 1000, 2000},
                   {1993, 2013, 10, 20}};
    f.wellstarget = 3.0;
    std::vector<double> rp;
    // The target of 3 takes the last three wells. D has a plateau of 1 and passes a capacity of 5,
    // while C and B would reach 100 each. A would fit but is not tried in their place.
    step_field(f, rp, 5, inputs(5.0), {}, std::cout);
    ASSERT_EQ(f.wellsonline.size(), 1u);
    EXPECT_EQ(wells(f.wellsonline)[0].wellURR, 10.0);
    ASSERT_EQ(f.wellsshut.size(), 3u);
    EXPECT_EQ(wells(f.wellsshut)[0].starttime, 1990.0);
    EXPECT_EQ(wells(f.wellsshut)[1].starttime, 1991.0);
    EXPECT_EQ(wells(f.wellsshut)[2].starttime, 1992.0);
    EXPECT_EQ(wells(f.wellsshut)[2].remaining, 1000.0);  // unchanged
    // Wells refused for capacity are not made up for by drilling. The count drops instead, from
    // the target of 3 to 1.
    EXPECT_EQ(f.drilled, 0);
    EXPECT_EQ(f.wellsnow, 1.0);
    EXPECT_EQ(f.peakcommitted, 1.0);  // the plateau of D
}

TEST(FieldStep, ReopenedWellIsTestedWithoutTheFieldProjection) {
    // two equal wells, capacity 2.5 plateau rates: both pass, where a new
    // well's test (counting the field projection as well) would fail
    Field f = newfield();
    f.wellsshut = {{1990, 2010, 100, 100}, {1991, 2011, 100, 100}};
    f.wellstarget = 2.0;
    std::vector<double> rp;
    // The second well is tested at 10 from the resource plus its own 10, which fits under 25.
    // Counting the field projection as well would give 30.
    step_field(f, rp, 5, inputs(25.0), {}, std::cout);
    EXPECT_EQ(f.wellsonline.size(), 2u);
    EXPECT_TRUE(f.wellsshut.empty());
    EXPECT_EQ(f.peakcommitted, 20.0);
}

TEST(FieldStep, DropOfTwoShutsTheLowestShares) {
    // five wells of size 100 from 2000; this year (2005) each produces 10
    Field f = newfield();
    const std::vector<double> rem{90, 20, 60, 10, 40};
    for (double r : rem)
        f.wellsonline.push_back({2000, 2020, r, 100});
    f.lastprojyear = 2020;
    f.fieldprod.assign(21, 0.0);
    // The projections must already contain the five wells, because shutting a well subtracts its
    // future rates from both lists.
    for (int y = 2000; y <= 2020; ++y)
        f.fieldprod[y - 2000] = 5 * prod(100, 2000, y);
    std::vector<double> rp = f.fieldprod;
    const std::vector<double> before = f.fieldprod;
    f.wellsnow = 5.0;
    f.wellstarget = 3.0;
    EXPECT_EQ(stepcaptured(f, rp, 6, inputs()), "");
    ASSERT_EQ(f.wellsshut.size(), 2u);
    const double p = prod(100, 2000, 2005);
    EXPECT_EQ(p, 10.0);
    // lowest share first, this year's production given back
    EXPECT_EQ(wells(f.wellsshut)[0].remaining, (10 - p) + p);
    EXPECT_EQ(wells(f.wellsshut)[1].remaining, (20 - p) + p);
    ASSERT_EQ(f.wellsonline.size(), 3u);
    // Ranking also reorders the list: the wells that stay online are now sorted by rising share.
    EXPECT_EQ(wells(f.wellsonline)[0].remaining, 40 - p);
    EXPECT_EQ(wells(f.wellsonline)[1].remaining, 60 - p);
    EXPECT_EQ(wells(f.wellsonline)[2].remaining, 90 - p);
    EXPECT_EQ(f.shuttotal, 2.0);
    EXPECT_EQ(f.shutbefore, 0.0);
    EXPECT_EQ(f.shutcount, 2.0);
    EXPECT_EQ(f.wellsnow, 3.0);
    for (int y = 2000; y <= 2020; ++y) {
        // Years before the shut-in are history and keep all five wells; from 2005 on only three
        // are left.
        const double expect = y < 2005 ? before[y - 2000] : 3 * prod(100, 2000, y);
        EXPECT_NEAR(f.fieldprod[y - 2000], expect, 1e-12) << y;
        EXPECT_NEAR(rp[y - 2000], expect, 1e-12) << y;
    }
    EXPECT_EQ(f.fieldprod[4], before[4]);
    // Written as two subtractions because the wells are taken out one at a time.
    EXPECT_EQ(f.prodthisyear, (5 * p - p) - p);
}

TEST(FieldStep, ShutMoreThanOnline) {
    Field f = newfield();
    f.wellsonline = {{2000, 2020, 50, 100}};
    f.lastprojyear = 2020;
    f.fieldprod.assign(21, 1.0);
    std::vector<double> rp(21, 1.0);
    // The count claims three wells although one is online, so a target of 0 asks for three to be
    // shut. Only one can be, and the two numbers in the message are the wells online and the wells
    // wanted.
    f.wellsnow = 3.0;
    f.wellstarget = 0.0;
    EXPECT_EQ(stepcaptured(f, rp, 6, inputs()), "you want to shut too many wells 1 3\n");
    EXPECT_EQ(f.wellsshut.size(), 1u);
    EXPECT_EQ(f.shuttotal, 1.0);
    EXPECT_EQ(f.wellsnow, 2.0);  // the target corrected by the shortfall
}

TEST(FieldStep, DisruptionRampsTheTargetDown) {
    const std::vector<Disruption> d{{2000, 2010, 1.0, 0.5}};
    // The field is made very large so that it cannot run empty during the eleven steps and switch
    // to drilling out.
    Field f = newfield(1e6, 100.0);
    f.wellstarget = 40.0;
    const FieldStepInputs in = inputs();
    std::vector<double> rp;
    std::vector<double> targets;
    for (int fy = 1; fy <= 11; ++fy) {
        step_field(f, rp, fy, in, d, std::cout);
        targets.push_back(f.wellstarget);
        EXPECT_EQ(f.disrupted, 1) << fy;
        EXPECT_EQ(f.wellsgrowth, f.wellstarget);
    }
    EXPECT_EQ(f.undisrupted, 0);
    EXPECT_EQ(f.disrindex, 1.0);
    EXPECT_EQ(f.wellsatdisr, 40.0);
    // The level falls in a straight line from 1 in 2000 to 0.5 in 2010 and multiplies the 40 wells
    // held when the disruption began: 0.95 x 40 = 38 in 2001, 0.75 x 40 = 30 in 2005.
    EXPECT_EQ(targets[0], 40.0);   // 2000
    EXPECT_EQ(targets[1], 38.0);   // 2001
    EXPECT_EQ(targets[5], 30.0);   // 2005
    EXPECT_EQ(targets[10], 20.0);  // 2010
    // A target takes effect a year after it is set. In 2010 the step still works towards the one
    // from 2009, 0.55 x 40 = 22, and only then sets 20.
    EXPECT_EQ(f.wellsonline.size(), 22u);
    // 2011: the disruption is over and growth resumes from 20
    const double cumprodbefore = f.cumprodbefore;
    step_field(f, rp, 12, in, d, std::cout);
    EXPECT_EQ(f.disrupted, 0);
    EXPECT_EQ(f.disruptedbefore, 1);
    const double diff = f.cumprod - cumprodbefore;
    // Growth has two parts: the share of the field produced last year times the scale, and a
    // quarter of the current level. It restarts from the 20 wells of the disruption, not from the
    // 40 before it.
    const double g = (diff / 1e6) * f.newscale + 20.0 + 0.25 * 20.0;
    EXPECT_EQ(f.wellsgrowth, g);
    EXPECT_EQ(f.wellstarget, std::ceil(g));
}

TEST(FieldStep, DisruptionEndingTheYearBeforeItStarts) {
    // a schedule that makes no sense: start 2000, end 1999; the field is
    // disrupted, its growth level reset to the target
    const std::vector<Disruption> d{{2000, 1999, 1.0, 0.5}};
    Field f = newfield();
    std::vector<double> rp;
    step_field(f, rp, 1, inputs(), d, std::cout);
    EXPECT_EQ(f.disrupted, 1);
    EXPECT_EQ(f.wellstarget, 1.0);  // level 1 at the start: ceil(1 x 1)
}

// Inputs and expected flags for a field without projected output: wells drilled, wells in all and
// wells shut in, then whether the field stays active and whether it has to drill out.
struct exhaustcase {
    int drilled;
    double maxwells;
    int shut;
    int active;
    int drillall;
};

class FieldExhaustion : public testing::TestWithParam<exhaustcase> {};

TEST_P(FieldExhaustion, NothingProjectedForNextYear) {
    const exhaustcase& c = GetParam();
    Field f = newfield(1000.0, c.maxwells);
    // Six zeros cover 2000 to 2005. The step handles 2004, so the entry it looks ahead to is zero
    // and the check for an exhausted field applies.
    f.fieldprod.assign(6, 0.0);
    f.lastprojyear = 2005;
    f.drilled = c.drilled;
    f.wellsshut.push_back(Well{1990, 2010, 1, 1}, static_cast<std::size_t>(c.shut));
    // Equal counts keep the step from opening or shutting wells, so only the closing check acts.
    f.wellsnow = f.wellstarget = 2.0;
    std::vector<double> rp;
    step_field(f, rp, 5, inputs(), {}, std::cout);
    // The field is finished when the drilled wells less the shut ones equal maxwells: 3 - 0 and 4
    // - 1 both match 3, while 3 - 1 does not.
    EXPECT_EQ(f.active, c.active);
    EXPECT_EQ(f.drillall, c.drillall);
    if (c.drillall != 0) {
        EXPECT_EQ(f.wellstarget, c.maxwells);
    }
    EXPECT_EQ(f.prodthisyear, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, FieldExhaustion,
                         testing::Values(exhaustcase{3, 3.0, 0, 0, 0},  // finished
                                         exhaustcase{2, 3.0, 0, 1, 1},  // wells left to drill
                                         exhaustcase{3, 3.0, 1, 1, 1},  // one shut in
                                         exhaustcase{4, 3.0, 1, 0, 0},  // shut-ins off the total
                                         // more shut in than drilled: the unsigned
                                         // difference wraps and never matches
                                         exhaustcase{1, 3.0, 4, 1, 1}));

TEST(FieldStep, ExhaustedFieldDrillsOut) {
    // with drillall set the growth rule no longer moves the target
    Field f = newfield(1000.0, 3.0);
    f.fieldprod.assign(6, 0.0);
    f.lastprojyear = 2005;
    // One well counts as drilled but none is online, so the step that drills the remaining two
    // ends with three drilled and two online.
    f.drilled = 1;
    f.wellsnow = f.wellstarget = 1.0;
    std::vector<double> rp;
    step_field(f, rp, 5, inputs(), {}, std::cout);
    EXPECT_EQ(f.drillall, 1);
    // The target goes straight to all wells instead of growing by a quarter a year.
    EXPECT_EQ(f.wellstarget, 3.0);
    step_field(f, rp, 6, inputs(), {}, std::cout);
    EXPECT_EQ(f.drilled, 3);
    EXPECT_EQ(f.wellsonline.size(), 2u);
    EXPECT_EQ(f.wellstarget, 3.0);
}

TEST(FieldStep, GrowthCappedAtMaxwells) {
    Field f = newfield(1000.0, 5.0);
    f.fieldprod.assign(30, 1.0);
    f.lastprojyear = 2029;
    f.wellsnow = f.wellstarget = 5.0;
    f.wellsgrowth = 4.5;
    std::vector<double> rp;
    step_field(f, rp, 5, inputs(), {}, std::cout);
    EXPECT_EQ(f.wellstarget, 5.0);
    // A field already at its full number of wells skips the growth rule altogether.
    EXPECT_EQ(f.wellsgrowth, 4.5);  // at the cap: left as it was

    Field g = newfield(1000.0, 5.0);
    g.fieldprod.assign(30, 1.0);
    g.lastprojyear = 2029;
    g.wellsnow = g.wellstarget = 4.0;
    g.wellsonline.push_back(Well{2000, 2020, 1000, 1000}, 4);
    g.wellsgrowth = 4.5;
    step_field(g, rp, 5, inputs(), {}, std::cout);
    EXPECT_EQ(g.wellstarget, 5.0);
    // Only the target is capped, not the growth level: 0.0004 + 4.5 + 1.125 = 5.6254 would round
    // up to 6, and the target stops at 5.
    EXPECT_EQ(g.wellsgrowth, (1.0 / 1000.0) * g.newscale + 4.5 + 0.25 * 4.5);
}

TEST(FieldStep, RescaleOfCumulativeProduction) {
    Field f = newfield(1000.0, 100.0);
    // The step handles 2002 and adds the entry before it, the 2 of 2001.
    f.fieldprod = {1.0, 2.0, 3.0, 4.0, 5.0};
    f.lastprojyear = 2004;
    f.cumprod = 10.0;
    f.cumprodbefore = 9.0;
    f.oldscale = 2.0;
    f.newscale = 4.0;
    f.wellsnow = f.wellstarget = 0.0;
    FieldStepInputs in = inputs();
    in.rescale = true;
    std::vector<double> rp;
    step_field(f, rp, 3, in, {}, std::cout);
    // Cumulative production is converted by the ratio of the scales: 12 x 2 / 4 = 6. cumprodbefore
    // is set to the same value, so the conversion does not show up as production in the next year.
    EXPECT_EQ(f.cumprod, (10.0 + 2.0) * 2.0 / 4.0);
    EXPECT_EQ(f.cumprodbefore, f.cumprod);
    // diff is last year's production, 2
    EXPECT_EQ(f.wellsgrowth, (2.0 / 1000.0) * 4.0 + 1.0 + 0.25 * 1.0);

    Field first = newfield();
    // In its first year a field has no past, so a rescale clears the preset 3 instead of
    // converting it.
    first.cumprodbefore = 3.0;
    step_field(first, rp, 1, in, {}, std::cout);
    EXPECT_EQ(first.cumprod, 0.0);
    EXPECT_EQ(first.cumprodbefore, 0.0);
}

TEST(FieldStep, FinishedWellsStayOnlineUntilEmpty) {
    // the end test compares the field year with a calendar year
    Field f = newfield();
    f.wellsonline = {{1980, 2000, 1e-12, 100}, {1980, 2000, 0.0, 100}};
    f.fieldprod.assign(30, 1.0);
    f.lastprojyear = 2029;
    f.wellsnow = f.wellstarget = 2.0;
    std::vector<double> rp;
    step_field(f, rp, 25, inputs(), {}, std::cout);
    ASSERT_EQ(f.wellsonline.size(), 1u);
    EXPECT_EQ(wells(f.wellsonline)[0].remaining, 1e-12);
    // Both wells are counted here although one has been dropped, so wellsbefore is the number
    // online before the empty one left.
    EXPECT_EQ(f.wellsbefore, 2u);
}

TEST(FieldStep, ShortProjectionReadsAsZero) {
    // a long pause: the projection ends before the field year
    Field f = newfield(1000.0, 10.0);
    f.fieldprod = {1.0, 2.0, 3.0};
    f.lastprojyear = 2002;
    f.wellsnow = f.wellstarget = 0.0;
    f.cumprod = 6.0;
    std::vector<double> rp;
    step_field(f, rp, 5, inputs(), {}, std::cout);
    // The list grows by a single entry and is not filled up to the field year. Last year's index 3
    // lies past the three entries and reads as 0, so cumprod stays at 6.
    EXPECT_EQ(f.fieldprod.size(), 4u);
    EXPECT_EQ(f.cumprod, 6.0);
    EXPECT_EQ(f.prodthisyear, 0.0);
    EXPECT_EQ(f.drillall, 1);
}

TEST(FieldStep, ShutWellPastTheProjectionExtendsIt) {
    Field f = newfield();
    f.wellsonline = {{2004, 2030, 100, 100}};
    f.fieldprod.assign(6, 0.0);
    f.lastprojyear = 2005;
    // Both lists are shorter than the life of the well, and the resource list is shorter still.
    // Each is lengthened with zeros to 2030, that is 31 entries, before the subtraction.
    std::vector<double> rp(3, 0.0);
    f.wellsnow = 1.0;
    f.wellstarget = 0.0;
    step_field(f, rp, 6, inputs(), {}, std::cout);
    EXPECT_EQ(f.fieldprod.size(), 31u);
    EXPECT_EQ(rp.size(), 31u);
    // The values are negative because the zeros set up here never held the production of this
    // well.
    EXPECT_EQ(f.fieldprod[10], -prod(100, 2004, 2010));
    EXPECT_EQ(rp[30], -prod(100, 2004, 2030));
}

// Runs of identical wells behave as the wells one by one: a shut-in of k
// wells of a run subtracts each well's production in turn, not k times it.
TEST(FieldStep, ShutInOfPartOfARunSubtractsWellByWell) {
    Field f = newfield();
    // Uneven numbers and the large offset below make (x - p) - p differ from x - 2p in the last
    // bit for at least one year; round values would hide which of the two was done.
    const double U = 73.1;
    f.wellsonline.push_back({2000, life(U, 2000), 50, U}, 5);
    f.lastprojyear = 2020;
    f.fieldprod.assign(21, 0.0);
    for (int y = 2000; y <= 2020; ++y)
        f.fieldprod[y - 2000] = 12345.678 + 5 * prod(U, 2000, y);
    std::vector<double> rp = f.fieldprod;
    const std::vector<double> before = f.fieldprod;
    f.wellsnow = 5.0;
    f.wellstarget = 3.0;
    step_field(f, rp, 6, inputs(), {}, std::cout);  // 2005
    EXPECT_EQ(f.wellsonline.size(), 3u);
    ASSERT_EQ(f.wellsshut.size(), 2u);
    bool orderseen = false;
    for (int y = 2005; y <= static_cast<int>(life(U, 2000)); ++y) {
        const double p = prod(U, 2000, y);
        const double x = before[y - 2000];
        EXPECT_EQ(f.fieldprod[y - 2000], (x - p) - p) << y;
        EXPECT_EQ(rp[y - 2000], (x - p) - p) << y;
        orderseen = orderseen || (x - p) - p != x - 2 * p;
    }
    EXPECT_TRUE(orderseen);  // the case tells the two apart
    // The reserve is reduced by this year's output and then given it back, so it may differ from
    // 50 by rounding.
    EXPECT_EQ(wells(f.wellsshut)[1].remaining, (50 - prod(U, 2000, 2005)) + prod(U, 2000, 2005));
}

TEST(FieldStep, ReopeningARunAddsWellByWell) {
    Field f = newfield();
    f.wellsshut.push_back({1990, 2010, 31.7, 40}, 4);
    f.wellsshut.push_back({1991, 2011, 7.3, 40}, 1);
    f.fieldprod.assign(5, 0.1);
    f.lastprojyear = 2004;
    // Four of the five shut wells are wanted, so the run of four is split: three reopen and one
    // stays shut.
    f.wellstarget = 4.0;
    std::vector<double> rp(5, 0.1);
    step_field(f, rp, 5, inputs(), {},
               std::cout);  // 2004: the last shut (7.3) and three of the run
    ASSERT_EQ(f.wellsonline.size(), 4u);
    EXPECT_EQ(wells(f.wellsonline)[0].wellURR, 7.3);
    EXPECT_EQ(wells(f.wellsonline)[3].wellURR, 31.7);
    // The three wells taken from the run stay together as one run online, behind the single well
    // of 7.3.
    EXPECT_EQ(f.wellsonline.runs.size(), 2u);
    ASSERT_EQ(f.wellsshut.size(), 1u);
    bool orderseen = false;
    for (int y = 2004; y <= static_cast<int>(life(31.7, 2004)); ++y) {
        // The lists end in 2004, so only that year starts from 0.1 and later years start from the
        // zeros added when the projection is extended.
        const double start = y == 2004 ? 0.1 : 0.0;
        const double p = prod(31.7, 2004, y);
        const double expect = ((start + prod(7.3, 2004, y) + p) + p) + p;
        EXPECT_EQ(f.fieldprod[y - 2000], expect) << y;
        EXPECT_EQ(rp[y - 2000], expect) << y;
        orderseen = orderseen || expect != start + prod(7.3, 2004, y) + 3 * p;
    }
    EXPECT_TRUE(orderseen);
}

TEST(FieldStep, CapacityAdmitsPartOfABatchOfIdenticalWells) {
    // ten new wells of one size, tested one after the other against the
    // capacity, worked out here well by well
    Field f = newfield(1000.0, 10.0);
    f.wellstarget = 10.0;
    FieldStepInputs in = inputs();
    in.URRexponent = 1.0;
    const double U = 100.0;
    double pk = 0.0;
    for (int y = 2000; y <= 2020; ++y)
        pk = std::max(pk, prod(U, 2000, y));
    // The peak after n accepted wells is (2n - 1) pk, since resource and field projection each
    // hold the earlier wells. The sixth reaches 11 pk and passes, the seventh would need 13 pk.
    in.capacity = 12.5 * pk;
    std::vector<double> fp(22, 0.0), res(22, 0.0);
    double trial = 0.0, committed = 0.0;
    std::size_t accepted = 0;
    for (int i = 0; i < 10; ++i) {
        for (int y = 2000; y <= 2020; ++y)
            trial = std::max(trial, res[y - 2000] + fp[y - 2000] + prod(U, 2000, y));
        if (trial <= in.capacity) {
            committed = trial;
            ++accepted;
            for (int y = 2000; y <= 2020; ++y) {
                fp[y - 2000] += prod(U, 2000, y);
                res[y - 2000] += prod(U, 2000, y);
            }
        } else {
            // The trial peak is a running maximum, so it has to be put back after a rejection
            // before the next well is tested.
            trial = committed;
        }
    }
    // some pass, and at least two in a row are turned down
    ASSERT_GT(accepted, 0u);
    ASSERT_LT(accepted, 8u);
    std::vector<double> rp;
    step_field(f, rp, 1, in, {}, std::cout);
    EXPECT_EQ(f.wellsonline.size(), accepted);
    EXPECT_EQ(f.wellsshut.size(), 10 - accepted);
    // The wells turned down are identical, so they are kept as one run with a count.
    EXPECT_EQ(f.wellsshut.runs.size(), 1u);
    EXPECT_EQ(f.drilled, 10);
    EXPECT_EQ(f.peakcommitted, committed);
    EXPECT_EQ(f.peaktrial, committed);
    for (int y = 2000; y <= 2020; ++y) {
        EXPECT_EQ(f.fieldprod[y - 2000], fp[y - 2000]) << y;
        EXPECT_EQ(rp[y - 2000], res[y - 2000]) << y;
    }
    EXPECT_EQ(f.wellsnow, static_cast<double>(accepted));
}

// The bounds that keep a run finite: the step stops before it extends a
// projection or drills, and says why.
struct boundcase {
    const char* name;
    double shutoffpercent;
    double peakfraction;
    double lastprojyear;
    double drilledelsewhere;
    const char* reason;  // nullptr: the step goes through
};

class FieldBounds : public testing::TestWithParam<boundcase> {};

TEST_P(FieldBounds, StopBeforeExtending) {
    const boundcase& c = GetParam();
    Field f = newfield();
    f.lastprojyear = c.lastprojyear;
    // Three wells are asked for, so kMaxWells - 3 drilled elsewhere just fits and kMaxWells - 2 is
    // one too many.
    f.wellstarget = 3.0;
    FieldStepInputs in = inputs();
    in.shutoffpercent = c.shutoffpercent;
    in.peakfraction = c.peakfraction;
    in.drilledelsewhere = c.drilledelsewhere;
    std::vector<double> rp;
    const char* reason = step_field(f, rp, 1, in, {}, std::cout);
    if (c.reason == nullptr) {
        EXPECT_EQ(reason, nullptr);
        EXPECT_EQ(f.drilled, 3);
        return;
    }
    ASSERT_NE(reason, nullptr);
    // Compared as strings, because comparing the pointers would only tell whether both are the
    // same literal.
    EXPECT_EQ(std::string(reason), c.reason);
    EXPECT_TRUE(rp.empty());
    // The field projection holds one entry, against 22 after a full first step, so a refused step
    // leaves no half-written well behind.
    EXPECT_EQ(f.fieldprod.size(), 1u);
    EXPECT_EQ(f.drilled, 0);
    EXPECT_TRUE(f.wellsonline.empty());
}

const char* const endless =
    "a well's life is endless or longer than 10000 years (shutoffpercent 0, or peakfraction "
    "near 0)";

// With a plateau of a millionth of U, the half of U not in decline alone lasts about 500,000
// years. In the projection case the wells end in 2020, and 2020 + 8000 years is more than 10000.
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldBounds,
    testing::Values(boundcase{"fine", 0.1, 0.1, 2000, 0, nullptr},
                    boundcase{"endless", 0.0, 0.1, 2000, 0, endless},
                    boundcase{"nearzeropeak", 0.1, 1e-6, 2000, 0, endless},
                    boundcase{"longprojection", 0.1, 0.1, -8000, 0,
                              "a projection would grow beyond 10000 entries"},
                    boundcase{"wellsatthebound", 0.1, 0.1, 2000, kMaxWells - 3, nullptr},
                    boundcase{"wellspastthebound", 0.1, 0.1, 2000, kMaxWells - 2,
                              "more than 10000000 wells drilled in one resource"}),
    [](const testing::TestParamInfo<boundcase>& info) { return std::string(info.param.name); });

TEST(FieldStep, BoundOnTheFieldProjectionAtTheEndOfAStep) {
    // the yearly entry of the bookkeeping would be entry 10001
    Field f = newfield();
    // The list is already full and reaches to 11999, so the new well, which ends in 2020, needs no
    // extension. Only the entry added at the close of the step meets the bound, and it is refused
    // without changing the size.
    f.fieldprod.assign(kMaxProjection, 0.0);
    f.lastprojyear = 2000 + 9999;
    std::vector<double> rp;
    const char* reason = step_field(f, rp, 1, inputs(), {}, std::cout);
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(std::string(reason), "a projection would grow beyond 10000 entries");
    EXPECT_EQ(f.fieldprod.size(), kMaxProjection);
}

}  // namespace
}  // namespace depletion
