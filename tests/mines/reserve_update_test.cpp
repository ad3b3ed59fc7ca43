/*
 * Runs the reserve update on small hand-built resources and checks the state it leaves behind.
 * Each case starts from a resource with five mines and changes the few fields it needs. The update
 * then works out a target for the reserves, from the growth curve or from a disruption line, and
 * fits the mines to it. A rising target is met from what the mines already hold, then from idle
 * mines, then from new ones; a falling one can lower the number of wanted mines, while the
 * reserves stay where they were. Later cases cover a resource with no production ahead and one
 * that reaches its end year.
 */
#include "mines/reserve_update.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "mines/mine_closure.h"
#include "mines/mine_profile.h"
#include "mines/mine_step.h"

namespace depletion {
namespace {

// Mines of this resource are sized at 100: peak 10, life 12, ramp 2.
MineResource resource(double reserves, double assigned_to_mines) {
    MineResource m;
    m.rampup = 2;
    m.resourceURR = 1000;
    // Equal early and late values give the same mine in every year: the life of 12 is more than
    // twice the ramp, so the size is (12 - 2) x 10 = 100.
    m.earlypeak = m.latepeak = 10;
    m.earlylife = m.latelife = 12;
    m.peakmidyear = 2000;
    m.peaksteepness = 0.1;
    // The growth curve uses e = exp(-discrate x production / resourceURR). A test that sets this
    // to 0 gets e = 1, which leaves reserve growth as the one thing that moves the target.
    m.discrate = 0.1;
    m.reserves = m.last_reserves = reserves;
    m.assigned_to_mines = assigned_to_mines;
    m.mines_wanted = m.mines_counted = 5;
    m.projection.assign(40, 1.0);  // production ahead: no exhaustion
    m.last_projected_year = 2040;
    return m;
}

MineStepInputs step_inputs(double step_number, double reserve_growth = 0) {
    MineStepInputs in;
    // The disruption line is read at base_year + step - 1, while the end year is compared with the
    // year one delay later: step 5 gives 2004 and 2005.
    in.timedelay = 1;
    in.base_year = 2000;
    in.step = step_number;
    in.reserve_growth = reserve_growth;
    return in;
}

// The reserve update of m in one step; returns what it wrote to its message
// sink.
std::string update(MineResource& m, const MineStepInputs& in, double added_production,
                   const std::vector<Disruption>& disruptions = {}) {
    std::ostringstream messages;
    update_reserves(m, in, disruptions, added_production, messages);
    return messages.str();
}

// Size and remaining are equal, so bringing this mine back adds exactly held to assigned_to_mines.
Mine idle(double held) {
    Mine c;
    c.size = held;
    c.remaining = held;
    return c;
}

TEST(Reserves, NoProductionNoGrowthLeavesReserves) {
    MineResource m = resource(300, 300);
    // Without production e is 1 and the asymptote cancels out, (777 - 777) / 300 = 0, so its value
    // must not matter.
    m.discovery_asymptote = 777;
    update(m, step_inputs(5), 0);
    EXPECT_EQ(m.reserves, 300.0);
    EXPECT_EQ(m.last_reserves, 300.0);
    EXPECT_EQ(m.mines_wanted, 5.0);
    EXPECT_EQ(m.assigned_to_mines, 300.0);
}

TEST(Reserves, GrowthCurveWithinTheMines) {
    MineResource m = resource(300, 400);
    m.discovery_asymptote = 500;
    update(m, step_inputs(5, 0.001), 20);
    const double e = std::exp(-0.1 * (20 / 1000.0));
    // About 300.7: above the last reserves of 300 and below the 400 the mines hold, so it is taken
    // over with no mine added. Keep the order of the terms, as EXPECT_EQ allows no rounding
    // difference.
    const double target = ((500 - e * 500) / 300 + e + 0.001) * 300;
    EXPECT_EQ(m.reserves, target);
    EXPECT_EQ(m.last_reserves, target);
    EXPECT_EQ(m.mines_wanted, 5.0);
    EXPECT_EQ(m.assigned_to_mines, 400.0);
}

TEST(Reserves, TargetIsCutAtTheResource) {
    MineResource m = resource(900, 950);
    m.discovery_asymptote = 5000;
    update(m, step_inputs(5, 0.2), 50);  // target about 1100
    // size 100 capped to the 50 left: one more mine
    EXPECT_EQ(m.new_mine_size, 50.0);
    // The cap cuts the size alone; the peak rate stays that of a full mine of 100.
    EXPECT_EQ(m.new_mine_peak, 10.0);
    EXPECT_EQ(m.mines_wanted, 6.0);
    EXPECT_EQ(m.assigned_to_mines, 1000.0);
    EXPECT_EQ(m.reserves, 1000.0);
    EXPECT_EQ(m.last_reserves, 1000.0);
    // once everything is assigned no mine is planned
    update(m, step_inputs(6, 0.2), 50);
    EXPECT_EQ(m.mines_wanted, 6.0);
    EXPECT_EQ(m.assigned_to_mines, 1000.0);
    EXPECT_EQ(m.new_mine_size, 50.0);
}

TEST(Reserves, IdleMinesAreBroughtBackUpToTheTargetOnly) {
    MineResource m = resource(300, 300);
    m.discrate = 0;  // target = (1 + growth) x reserves
    m.mines_idle = {idle(10), idle(10), idle(10)};
    m.mines_idle[0].initial_size = 1;
    update(m, step_inputs(5, 0.05), 0);
    // This is 315: one idle mine brings the mines to 310, a second to 320, and the third is not
    // needed.
    const double target = ((0 - 1 * 0.0) / 300 + 1 + 0.05) * 300;
    EXPECT_GT(target, 310.0);
    EXPECT_EQ(m.assigned_to_mines, 320.0);  // the last two, then the target is reached
    EXPECT_EQ(m.mines_wanted, 7.0);
    // The reserves stop at the target of 315 although the mines now hold 320.
    EXPECT_EQ(m.reserves, target);
    EXPECT_EQ(m.mines_idle.size(), 3u);  // they reopen in the next step
}

TEST(Reserves, IdleMinesThenNewOnesCountedOnce) {
    MineResource m = resource(300, 300);
    m.discrate = 0;
    m.mines_idle = {idle(10)};
    update(m, step_inputs(5, 0.5), 0);
    // target 450: one idle (310), then ceil(140 / 100) = 2 new mines of 100
    EXPECT_EQ(m.mines_wanted, 8.0);
    EXPECT_EQ(m.assigned_to_mines, 310 + (8 - 5 - 1) * 100.0);
    EXPECT_EQ(m.reserves, 450.0);
}

TEST(Reserves, LastBatchEndsAtTheResource) {
    struct row {
        double assigned_to_mines, growth, mines_wanted, new_mine_size;
    };
    // 850 + 180 wanted: 2 mines of 100 overshoot, the rest 150 split in 2;
    // 750 + everything: 3 mines of 250 / 3
    for (const row& r : {row{850, 180.0 / 850, 7, 75}, row{750, 1, 8, 250.0 / 3}}) {
        MineResource m = resource(r.assigned_to_mines, r.assigned_to_mines);
        m.discrate = 0;
        // The targets, 1030 and 1500, both lie past the resource of 1000, so the new mines have to
        // share the 150 or 250 that is left.
        update(m, step_inputs(5, r.growth), 0);
        EXPECT_EQ(m.mines_wanted, r.mines_wanted);
        EXPECT_EQ(m.new_mine_size, r.new_mine_size);
        EXPECT_EQ(m.assigned_to_mines,
                  r.assigned_to_mines + (r.mines_wanted - 5) * r.new_mine_size);
        // 250 / 3 is not exact in a double, so the sum may miss 1000 by a rounding error.
        EXPECT_NEAR(m.assigned_to_mines, 1000.0, 1e-12);
    }
}

TEST(Reserves, DisruptionLineFromStartToEnd) {
    const std::vector<Disruption> ds{{1990, 1995, 1, 2}, {2005, 2010, 1, 0.5}};
    struct row {
        double D, target;
    };
    // The factor runs from 1 at the start year to 0.5 at the end year. In 2007 it is 2 x (0.5 - 1)
    // / 5 + 1 = 0.8, which makes the target 320.
    for (const row& r : {row{2005, 400}, row{2007, 400 * (((2007 - 2005) * (0.5 - 1)) / 5.0 + 1)},
                         row{2010, 200}}) {
        // Last reserves of 100 lie below all three targets and the 500 in mines above them, so the
        // number of mines has no reason to change.
        MineResource m = resource(100, 500);
        m.in_disruption = true;
        // The index counts from 1, so 2 selects the entry for 2005 to 2010.
        m.disruption_index = 2;
        m.reserves_at_disruption = 400;
        update(m, step_inputs(r.D - 2000 + 1), 0, ds);
        EXPECT_EQ(m.reserves, r.target) << r.D;
        EXPECT_EQ(m.mines_wanted, 5.0);
    }
    // falling below the last reserves: the disruption rule sets the mines
    MineResource m = resource(400, 500);
    m.in_disruption = true;
    m.disruption_index = 2;
    m.reserves_at_disruption = 400;
    m.online_at_disruption = 5;
    m.mines_wanted_at_disruption = 7;
    update(m, step_inputs(11), 0, ds);
    // Half of the 5 mines online, rounded up to 3, plus the 2 that were wanted beyond those
    // online.
    EXPECT_EQ(m.mines_wanted, std::ceil(0.5 * 5) + (7 - 5.0));
    // The target here is 200, but the last reserves act as a floor.
    EXPECT_EQ(m.reserves, 400.0);
    EXPECT_EQ(m.last_reserves, 400.0);
}

Mine online(double start, double end, double held, double size) {
    Mine c;
    c.start_step = start;
    c.end_step = end;
    c.remaining = held;
    c.size = size;
    c.initial_size = size;
    c.peak_rate = 10;
    return c;
}

TEST(Reserves, ShrinkRemovesMinesByTheirSizes) {
    std::ostringstream messages;
    MineResource m = resource(500, 500);
    m.discovery_asymptote = 0;  // target e x reserves, below the last reserves
    // The third mine ends with step 5 and the fourth is empty, so the first two are the ones that
    // can still produce in step 6.
    m.mines_online = {online(1, 20, 60, 100), online(2, 20, 30, 100), online(3, 5, 90, 100),
                      online(4, 20, 0, 100)};
    update(m, step_inputs(5), 100);
    const double e = std::exp(-0.1 * (100 / 1000.0));
    const double target = ((0 - e * 0) / 500 + e + 0) * 500;
    std::vector<Mine> next;
    // Builds the mines as they stand after the next step, 6: those past their end or empty are
    // dropped and the others lose that step's output. The choice of mines to close is made on this
    // list.
    for (const Mine& c : m.mines_online) {
        if (c.end_step + 1 > 6 && c.remaining > 0) {
            Mine n = c;
            n.remaining = c.remaining - mine_output(c, 2, 6, messages);
            next.push_back(n);
        }
    }
    ASSERT_EQ(next.size(), 2u);
    // The target is about 495, so about 5 has to go, and closing one mine covers it.
    EXPECT_EQ(m.mines_wanted, 5 - mines_to_close(next, 2, 6, 500 - target));
    EXPECT_EQ(m.mines_wanted, 4.0);
    EXPECT_EQ(m.reserves, 500.0);
}

TEST(Reserves, ShrinkWithEveryMineAtItsEnd) {
    MineResource m = resource(500, 500);
    m.discovery_asymptote = 0;
    // End steps 5 and 4 both fail end_step + 1 > 6. No mine is left to choose from, so the wanted
    // count must stay as it is.
    m.mines_online = {online(1, 5, 60, 100), online(2, 4, 30, 100)};
    update(m, step_inputs(5), 100);
    EXPECT_EQ(m.mines_wanted, 5.0);
    EXPECT_EQ(m.reserves, 500.0);
}

TEST(Reserves, ExhaustedResourceEnds) {
    MineResource m = resource(1000, 1000);
    m.all_discovered = true;
    m.projection.assign(6, 0.0);
    // Step 5 has index 4, so the look ahead begins at index 5.
    m.projection[4] = 3;  // this step's output is not looked at
    update(m, step_inputs(5), 0);
    EXPECT_FALSE(m.active);
    // within 1e-7 of the resource counts as all of it
    MineResource n = resource(1000, 1000 - 5e-8);
    n.all_discovered = true;
    n.projection.assign(5, 0.0);
    update(n, step_inputs(5), 0);
    EXPECT_FALSE(n.active);
}

TEST(Reserves, NothingAheadPlansTheRest) {
    MineResource m = resource(700, 700);
    m.all_discovered = true;
    // The new count is built on the 5 producing mines, not on these 4.
    m.mines_wanted = 4;           // fewer wanted than producing
    m.projection.assign(5, 0.0);  // index 5 lies beyond the end
    m.mines_idle = {idle(50)};
    update(m, step_inputs(5), 0);
    EXPECT_TRUE(m.active);
    EXPECT_TRUE(m.all_discovered);
    EXPECT_EQ(m.reserves, 1000.0);
    EXPECT_EQ(m.last_reserves, 1000.0);
    // 5 producing + 1 idle, then 100 n + 750 > 1000 first at n = 3
    EXPECT_EQ(m.mines_wanted, 9.0);
    EXPECT_EQ(m.new_mine_size, 250.0 / 3);
    EXPECT_EQ(m.assigned_to_mines, 1000.0);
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
        // Lifts the target to about 308, above the 300 in mines, so that a new mine would be
        // wanted if its size were usable.
        m.discovery_asymptote = 2000;
        update(m, step_inputs(5), 50);
        // Written as a negated comparison because NaN is neither above nor below zero; EXPECT_LE
        // would fail on the second row.
        EXPECT_FALSE(m.new_mine_size > 0) << r.latepeak;
        EXPECT_EQ(m.mines_wanted, 5.0);
        EXPECT_EQ(m.assigned_to_mines, 300.0);
        EXPECT_EQ(m.reserves, 300.0);
        EXPECT_TRUE(m.active);

        // with nothing ahead the resource ends instead of planning forever
        MineResource n = resource(300, 300);
        n.earlypeak = r.earlypeak;
        n.latepeak = r.latepeak;
        n.all_discovered = true;
        n.projection.assign(5, 0.0);
        // This mine is still brought back, taking the count from 5 to 6 and the mines from 300 to
        // 320, before the unusable size ends the resource.
        n.mines_idle = {idle(20)};
        update(n, step_inputs(5), 0);
        EXPECT_FALSE(n.active);
        EXPECT_TRUE(n.all_discovered);
        EXPECT_EQ(n.mines_wanted, 6.0);
        EXPECT_EQ(n.assigned_to_mines, 320.0);
    }
}

TEST(Reserves, TinyMinesStillPlanInBoundedTime) {
    MineResource m = resource(300, 300);
    m.earlypeak = m.latepeak = 1e-9;  // mines of 1e-8
    m.discrate = 0;
    // The target of 1200 is cut to 1000, which takes 700 / 1e-8 = 7e10 mines, far too many to
    // count up one by one.
    update(m, step_inputs(5, 3), 0);
    EXPECT_NEAR(m.assigned_to_mines, 1000.0, 1e-6);
    EXPECT_GT(m.mines_wanted, 1e10);
}

TEST(Reserves, EndYear) {
    // F = 1 + 2000 + 5 - 1 = 2005: from the next step on nothing is produced
    MineResource m = resource(300, 300);
    m.endyear = 2005;
    update(m, step_inputs(5), 0);
    EXPECT_FALSE(m.active);
    for (std::size_t i = 0; i < m.projection.size(); ++i)
        EXPECT_EQ(m.projection[i], i < 5 ? 1.0 : 0.0) << i;

    MineResource n = resource(300, 300);
    n.endyear = 2006;
    update(n, step_inputs(5), 0);
    EXPECT_TRUE(n.active);
}

TEST(Reserves, EndYearBeforeTheFirstProductionYear) {
    MineResource m;
    m.rampup = 2;
    m.resourceURR = 1000;
    m.earlypeak = m.latepeak = 10;
    m.earlylife = m.latelife = 12;
    m.new_mine_size = 100;
    m.new_mine_peak = 10;
    m.reserves = m.last_reserves = m.assigned_to_mines = 100;
    m.last_projected_year = 2001;
    m.endyear = 2001;
    std::ostringstream messages;
    // Takes the whole step, so the end year applies in the same step that fills the projection.
    step_mine_resource(m, step_inputs(1), {}, messages);
    EXPECT_EQ(messages.str(), "");
    EXPECT_FALSE(m.active);
    EXPECT_EQ(m.production_this_year, 0.0);
    // An assertion, so that the loop below cannot pass on an empty projection.
    ASSERT_EQ(m.projection.size(), 14u);
    for (double w : m.projection)
        EXPECT_EQ(w, 0.0);
}

}  // namespace
}  // namespace depletion
