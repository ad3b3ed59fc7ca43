/*
 * Checks the reserve update together with the sizing and counting of new mines. A helper builds a
 * resource with five mines, each case alters what it needs, and the update then changes the
 * resource in place. Its target for the reserves follows the growth curve or a disruption line and
 * is limited by the resource total. The cases follow the ways that target is met: mines that
 * already hold enough, idle mines, new mines, or fewer mines when it falls. The rest cover a
 * resource with nothing ahead, the end year, and the two calculations for new mines on their own.
 */
#include "mines/reserves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "mines/closure.h"
#include "mines/minestep.h"

namespace depletion {
namespace {

// The shrink test gives this same list to mine_output and mines_to_close, so both work under the
// same conditions.
const std::vector<double> none;
// With no disruptions and disrupted left at its default, the target comes from the growth curve.
const std::vector<Disruption> nodisruptions;

// Mines of this resource are sized at 100: peak 10, life 12, ramp 2.
MineResource resource(double reserves, double minesURR) {
    MineResource m;
    m.rampup = 2;
    m.resourceURR = 1000;
    // Early and late values are equal so that the year has no influence: the size is (12 - 2) x 10
    // = 100 whichever step a test runs.
    m.earlypeak = m.latepeak = 10;
    m.earlylife = m.latelife = 12;
    m.peakmidyear = 2000;
    m.peaksteepness = 0.1;
    // Sets how fast production moves the reserves towards discasymptote, through e = exp(-discrate
    // x production / resourceURR). At 0, e is 1 and the asymptote drops out.
    m.discrate = 0.1;
    m.reserves = m.reservesbefore = reserves;
    m.minesURR = minesURR;
    m.minestarget = m.minesnow = 5;
    m.resourceproj.assign(40, 1.0);  // production ahead: no exhaustion
    m.lastprojyear = 2040;
    return m;
}

MineStepInputs stepin(double mineyear, double reservegrowth = 0) {
    MineStepInputs in;
    // Two years follow from a step: baseyear + mineyear - 1 for the disruption line, and one delay
    // later for the end year. Step 5 stands for 2004 and 2005.
    in.timedelay = 1;
    in.baseyear = 2000;
    in.mineyear = mineyear;
    in.reservegrowth = reservegrowth;
    return in;
}

// Holds as much as its full size, so reopening it raises minesURR by held.
Mine idle(double held) {
    Mine c;
    c.mineURR = held;
    c.remaining = held;
    return c;
}

TEST(Reserves, NoProductionNoGrowthLeavesReserves) {
    MineResource m = resource(300, 300);
    // An arbitrary value: with no production e is 1, and 777 - 1 x 777 adds nothing to the target.
    m.discasymptote = 777;
    update_reserves(m, stepin(5), nodisruptions, 0, std::cout);
    EXPECT_EQ(m.reserves, 300.0);
    EXPECT_EQ(m.reservesbefore, 300.0);
    EXPECT_EQ(m.minestarget, 5.0);
    EXPECT_EQ(m.minesURR, 300.0);
}

TEST(Reserves, GrowthCurveWithinTheMines) {
    MineResource m = resource(300, 400);
    m.discasymptote = 500;
    update_reserves(m, stepin(5, 0.001), nodisruptions, 20, std::cout);
    const double e = std::exp(-0.1 * (20 / 1000.0));
    // Here e = exp(-0.002), and the target is about 300.7. That is more than the last reserves and
    // less than the 400 in mines, so no mine is planned. The comparison is exact, so regrouping
    // the terms can break it.
    const double target = ((500 - e * 500) / 300 + e + 0.001) * 300;
    EXPECT_EQ(m.reserves, target);
    EXPECT_EQ(m.reservesbefore, target);
    EXPECT_EQ(m.minestarget, 5.0);
    EXPECT_EQ(m.minesURR, 400.0);
}

TEST(Reserves, TargetIsCutAtTheResource) {
    MineResource m = resource(900, 950);
    m.discasymptote = 5000;
    update_reserves(m, stepin(5, 0.2), nodisruptions, 50, std::cout);  // target about 1100
    // size 100 capped to the 50 left: one more mine
    EXPECT_EQ(m.minesize, 50.0);
    // Capping the size to 50 does not scale the peak rate down with it.
    EXPECT_EQ(m.minepeak, 10.0);
    EXPECT_EQ(m.minestarget, 6.0);
    EXPECT_EQ(m.minesURR, 1000.0);
    EXPECT_EQ(m.reserves, 1000.0);
    EXPECT_EQ(m.reservesbefore, 1000.0);
    // once everything is assigned no mine is planned
    update_reserves(m, stepin(6, 0.2), nodisruptions, 50, std::cout);
    EXPECT_EQ(m.minestarget, 6.0);
    EXPECT_EQ(m.minesURR, 1000.0);
    EXPECT_EQ(m.minesize, 50.0);
}

TEST(Reserves, IdleMinesAreBroughtBackUpToTheTargetOnly) {
    MineResource m = resource(300, 300);
    m.discrate = 0;  // target = (1 + growth) x reserves
    m.minesidle = {idle(10), idle(10), idle(10)};
    m.minesidle[0].initialURR = 1;
    update_reserves(m, stepin(5, 0.05), nodisruptions, 0, std::cout);
    // With e = 1 and growth of 0.05 this is 315, which takes two idle mines: 300 + 10 falls short
    // and 310 + 10 passes it.
    const double target = ((0 - 1 * 0.0) / 300 + 1 + 0.05) * 300;
    EXPECT_GT(target, 310.0);
    EXPECT_EQ(m.minesURR, 320.0);  // the last two, then the target is reached
    EXPECT_EQ(m.minestarget, 7.0);
    // Reserves follow the target, 315, and not the 320 that the mines hold.
    EXPECT_EQ(m.reserves, target);
    EXPECT_EQ(m.minesidle.size(), 3u);  // they reopen in the next step
}

TEST(Reserves, IdleMinesThenNewOnesCountedOnce) {
    MineResource m = resource(300, 300);
    m.discrate = 0;
    m.minesidle = {idle(10)};
    update_reserves(m, stepin(5, 0.5), nodisruptions, 0, std::cout);
    // target 450: one idle (310), then ceil(140 / 100) = 2 new mines of 100
    EXPECT_EQ(m.minestarget, 8.0);
    // Of the 3 mines added to the first 5, one is the idle mine already counted in the 310, which
    // leaves 2 new ones. The mines end at 510, above the target of 450.
    EXPECT_EQ(m.minesURR, 310 + (8 - 5 - 1) * 100.0);
    EXPECT_EQ(m.reserves, 450.0);
}

TEST(Reserves, LastBatchEndsAtTheResource) {
    struct row {
        double minesURR, growth, minestarget, minesize;
    };
    // 850 + 180 wanted: 2 mines of 100 overshoot, the rest 150 split in 2;
    // 750 + everything: 3 mines of 250 / 3
    for (const row& r : {row{850, 180.0 / 850, 7, 75}, row{750, 1, 8, 250.0 / 3}}) {
        MineResource m = resource(r.minesURR, r.minesURR);
        m.discrate = 0;
        // Growth asks for 1030 in the first row and 1500 in the second. Both are past the
        // resource, so the last batch is made smaller to end at 1000 instead of running over it.
        update_reserves(m, stepin(5, r.growth), nodisruptions, 0, std::cout);
        EXPECT_EQ(m.minestarget, r.minestarget);
        EXPECT_EQ(m.minesize, r.minesize);
        EXPECT_EQ(m.minesURR, r.minesURR + (r.minestarget - 5) * r.minesize);
        // Three mines of 250 / 3 need not add up to exactly 250 in doubles, hence the tolerance.
        EXPECT_NEAR(m.minesURR, 1000.0, 1e-12);
    }
}

TEST(Reserves, DisruptionLineFromStartToEnd) {
    const std::vector<Disruption> ds{{1990, 1995, 1, 2}, {2005, 2010, 1, 0.5}};
    struct row {
        double D, target;
    };
    // Each target is the reserves at the disruption, 400, times a factor that falls in a straight
    // line from 1 in 2005 to 0.5 in 2010. For 2007 that is 1 - 0.2 = 0.8, or 320.
    for (const row& r : {row{2005, 400}, row{2007, 400 * (((2007 - 2005) * (0.5 - 1)) / 5.0 + 1)},
                         row{2010, 200}}) {
        MineResource m = resource(100, 500);
        m.disrupted = 1;
        // Counted from 1, so this means the second entry of ds; the first one would raise the
        // reserves instead.
        m.disrindex = 2;
        m.reservesatdisr = 400;
        // Turns the year back into a step: 2005 becomes step 6, since a step stands for baseyear +
        // mineyear - 1.
        update_reserves(m, stepin(r.D - 2000 + 1), ds, 0, std::cout);
        EXPECT_EQ(m.reserves, r.target) << r.D;
        EXPECT_EQ(m.minestarget, 5.0);
    }
    // falling below the last reserves: the disruption rule sets the mines
    MineResource m = resource(400, 500);
    m.disrupted = 1;
    m.disrindex = 2;
    m.reservesatdisr = 400;
    m.onlineatdisr = 5;
    m.minesatdisr = 7;
    update_reserves(m, stepin(11), ds, 0, std::cout);
    // ceil(2.5) = 3 mines from those online at the disruption, plus the 2 wanted beyond them,
    // gives 5.
    EXPECT_EQ(m.minestarget, std::ceil(0.5 * 5) + (7 - 5.0));
    // The line gives 200 in 2010, but a fall changes the number of mines and leaves the reserves
    // at their last value.
    EXPECT_EQ(m.reserves, 400.0);
    EXPECT_EQ(m.reservesbefore, 400.0);
}

Mine online(double start, double end, double held, double size) {
    Mine c;
    c.starttime = start;
    c.endtime = end;
    c.remaining = held;
    c.mineURR = size;
    c.initialURR = size;
    c.peakrate = 10;
    return c;
}

TEST(Reserves, ShrinkRemovesMinesByTheirSizes) {
    MineResource m = resource(500, 500);
    m.discasymptote = 0;  // target e x reserves, below the last reserves
    // Two mines cannot produce in step 6, one because it ends with step 5 and one because nothing
    // remains in it.
    m.minesonline = {online(1, 20, 60, 100), online(2, 20, 30, 100), online(3, 5, 90, 100),
                     online(4, 20, 0, 100)};
    update_reserves(m, stepin(5), nodisruptions, 100, std::cout);
    const double e = std::exp(-0.1 * (100 / 1000.0));
    const double target = ((0 - e * 0) / 500 + e + 0) * 500;
    std::vector<Mine> next;
    // Repeats what the update has to look at: the mines that can work in step 6, each reduced by
    // what it gives in that step. Closing is decided on these later amounts and not on the present
    // ones.
    for (const Mine& c : m.minesonline) {
        if (c.endtime + 1 > 6 && c.remaining > 0) {
            Mine n = c;
            n.remaining = c.remaining - mine_output(c, 2, 6, none, std::cout);
            next.push_back(n);
        }
    }
    ASSERT_EQ(next.size(), 2u);
    // 500 - target is about 5, the amount the closed mines have to account for; one mine is
    // enough, so 4 stay wanted.
    EXPECT_EQ(m.minestarget, 5 - mines_to_close(next, 2, 6, 500 - target, none));
    EXPECT_EQ(m.minestarget, 4.0);
    EXPECT_EQ(m.reserves, 500.0);
}

TEST(Reserves, ShrinkWithEveryMineAtItsEnd) {
    MineResource m = resource(500, 500);
    m.discasymptote = 0;
    // Neither mine reaches step 6, which leaves the closing rule an empty list; the wanted count
    // has to come through unchanged.
    m.minesonline = {online(1, 5, 60, 100), online(2, 4, 30, 100)};
    update_reserves(m, stepin(5), nodisruptions, 100, std::cout);
    EXPECT_EQ(m.minestarget, 5.0);
    EXPECT_EQ(m.reserves, 500.0);
}

TEST(Reserves, ExhaustedResourceEnds) {
    MineResource m = resource(1000, 1000);
    m.alldiscovered = true;
    m.resourceproj.assign(6, 0.0);
    // Output of step n sits at index n - 1, so for step 5 the entries that matter start at index
    // 5.
    m.resourceproj[4] = 3;  // this step's output is not looked at
    update_reserves(m, stepin(5), nodisruptions, 0, std::cout);
    EXPECT_FALSE(m.active);
    // within 1e-7 of the resource counts as all of it
    MineResource n = resource(1000, 1000 - 5e-8);
    n.alldiscovered = true;
    // The list stops at this step's own entry, and whatever lies beyond its end counts as no
    // production.
    n.resourceproj.assign(5, 0.0);
    update_reserves(n, stepin(5), nodisruptions, 0, std::cout);
    EXPECT_FALSE(n.active);
}

TEST(Reserves, NothingAheadPlansTheRest) {
    MineResource m = resource(700, 700);
    m.alldiscovered = true;
    // The plan adds to the 5 in minesnow, so this lower number must not show up in the result of
    // 9.
    m.minestarget = 4;              // fewer wanted than producing
    m.resourceproj.assign(5, 0.0);  // index 5 lies beyond the end
    m.minesidle = {idle(50)};
    update_reserves(m, stepin(5), nodisruptions, 0, std::cout);
    EXPECT_TRUE(m.active);
    EXPECT_TRUE(m.alldiscovered);
    EXPECT_EQ(m.reserves, 1000.0);
    EXPECT_EQ(m.reservesbefore, 1000.0);
    // 5 producing + 1 idle, then 100 n + 750 > 1000 first at n = 3
    EXPECT_EQ(m.minestarget, 9.0);
    EXPECT_EQ(m.minesize, 250.0 / 3);
    EXPECT_EQ(m.minesURR, 1000.0);
}

TEST(Reserves, UnusableMineSizePlansNothing) {
    struct row {
        double earlypeak, latepeak;
    };
    // zero peak rate gives size 0; a zero late peak gives a life of NaN
    for (const row& r : {row{0, 0}, row{10, 0}}) {
        MineResource m = resource(300, 300);
        m.earlypeak = r.earlypeak;
        m.latepeak = r.latepeak;
        // Together with production of 50 this gives a target of about 308, more than the mines
        // hold, so the update does try to plan a mine.
        m.discasymptote = 2000;
        update_reserves(m, stepin(5), nodisruptions, 50, std::cout);
        // Covers both rows: the size is 0 in the first and NaN in the second, and NaN > 0 is
        // false.
        EXPECT_FALSE(m.minesize > 0) << r.latepeak;
        EXPECT_EQ(m.minestarget, 5.0);
        EXPECT_EQ(m.minesURR, 300.0);
        EXPECT_EQ(m.reserves, 300.0);
        EXPECT_TRUE(m.active);

        // with nothing ahead the resource ends instead of planning forever
        MineResource n = resource(300, 300);
        n.earlypeak = r.earlypeak;
        n.latepeak = r.latepeak;
        n.alldiscovered = true;
        n.resourceproj.assign(5, 0.0);
        n.minesidle = {idle(20)};
        update_reserves(n, stepin(5), nodisruptions, 0, std::cout);
        // After the idle mine, which brings 300 to 320 and 5 mines to 6, no usable size is left to
        // plan with, so the resource ends.
        EXPECT_FALSE(n.active);
        EXPECT_TRUE(n.alldiscovered);
        EXPECT_EQ(n.minestarget, 6.0);
        EXPECT_EQ(n.minesURR, 320.0);
    }
}

TEST(Reserves, TinyMinesStillPlanInBoundedTime) {
    MineResource m = resource(300, 300);
    m.earlypeak = m.latepeak = 1e-9;  // mines of 1e-8
    m.discrate = 0;
    // The wanted 1200 is cut to 1000, so 700 has to be split into mines of 1e-8, about 7e10 of
    // them. The count must therefore not be found by stepping through it.
    update_reserves(m, stepin(5, 3), nodisruptions, 0, std::cout);
    EXPECT_NEAR(m.minesURR, 1000.0, 1e-6);
    EXPECT_GT(m.minestarget, 1e10);
}

TEST(Reserves, EndYear) {
    // F = 1 + 2000 + 5 - 1 = 2005: from the next step on nothing is produced
    MineResource m = resource(300, 300);
    m.endyear = 2005;
    update_reserves(m, stepin(5), nodisruptions, 0, std::cout);
    EXPECT_FALSE(m.active);
    // Entries 0 to 4 belong to steps 1 to 5 and keep their output; the end year clears everything
    // after them.
    for (std::size_t i = 0; i < m.resourceproj.size(); ++i)
        EXPECT_EQ(m.resourceproj[i], i < 5 ? 1.0 : 0.0) << i;

    MineResource n = resource(300, 300);
    n.endyear = 2006;
    update_reserves(n, stepin(5), nodisruptions, 0, std::cout);
    EXPECT_TRUE(n.active);
}

TEST(Reserves, EndYearBeforeTheFirstProductionYear) {
    MineResource m;
    m.rampup = 2;
    m.resourceURR = 1000;
    m.earlypeak = m.latepeak = 10;
    m.earlylife = m.latelife = 12;
    m.minesize = 100;
    m.minepeak = 10;
    m.reserves = m.reservesbefore = m.minesURR = 100;
    m.lastprojyear = 2001;
    m.endyear = 2001;
    // Runs the full step on a resource whose projection the test never filled, so the end year has
    // to clear what this same step projects.
    step_mine_resource(m, stepin(1), nodisruptions, std::cout);
    EXPECT_FALSE(m.active);
    EXPECT_EQ(m.prodthisyear, 0.0);
    // Stops the test if the length is wrong, since the loop below would pass on an empty list.
    ASSERT_EQ(m.resourceproj.size(), 14u);
    for (double w : m.resourceproj)
        EXPECT_EQ(w, 0.0);
}

TEST(Reserves, NewMineSizing) {
    MineResource m = resource(0, 0);
    m.earlypeak = 8;
    m.latepeak = 14;
    m.earlylife = 25;
    m.latelife = 9;
    m.peakmidyear = 1990;
    m.peaksteepness = 0.07;
    for (double rampup : {1.5, 3.0, 7.0}) {
        m.rampup = rampup;
        for (double D : {1950.0, 1990.0, 2031.0}) {
            const double peak = std::tanh((D - 1990) * 0.07) * (14.0 - 8) / 2 + (8.0 + 14) / 2;
            // Interpolates between the two lives by the logarithm of the peak: a peak of 8 gives
            // 25 years, one of 14 gives 9, and the middle peak of 11 about 15.9.
            const double life = std::log10(peak / 14) / std::log10(8.0 / 14) * (25.0 - 9) + 9;
            const double size =
                life > 2 * rampup ? (life - rampup) * peak : peak * life / (2 * rampup);
            const NewMineSize nm = size_new_mine(m, D);
            EXPECT_EQ(nm.minepeak, peak);
            EXPECT_EQ(nm.life, life);
            EXPECT_EQ(nm.minesize, size) << rampup << " " << D;
        }
    }
    // Equal peaks make both logarithms zero, so the expected life is the mean of 25 and 9, and the
    // size is (17 - 2) x 8 = 120.
    m.latepeak = 8;
    m.rampup = 2;
    EXPECT_EQ(size_new_mine(m, 2000).life, 17.0);
    EXPECT_EQ(size_new_mine(m, 2000).minesize, 15.0 * 8);
}

TEST(Reserves, FirstOvershootMatchesCounting) {
    struct row {
        double minesize, minesURR, resourceURR, bound;
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (const row& r : {row{100, 750, 1000, inf}, row{100, 800, 1000, inf}, row{100, 800, 1000, 2},
                         row{0.1, 0.2, 1000, inf}, row{1e-3, 999.9, 1000, inf}, row{3, 0, 1e5, 50},
                         row{7, 1e10, 1e10 + 2e-6, inf}, row{1e-7, 1e10, 1e10 + 4e-6, inf},
                         row{500, 0, 100, inf}}) {
        // Starts at 1, so a first mine that already overshoots, such as 500 against 100, gives 1
        // and never 0.
        double n = 1;
        // The sum is compared as rounded in doubles. Near 1e10 they lie about 1.9e-6 apart, so
        // mines of 1e-7 pass the total later than a plain division would suggest.
        while (!(r.minesize * n + r.minesURR > r.resourceURR) && n < r.bound)
            n += 1;
        EXPECT_EQ(first_overshoot(r.minesize, r.minesURR, r.resourceURR, r.bound), n)
            << r.minesize << " " << r.minesURR;
    }
}

}  // namespace
}  // namespace depletion
