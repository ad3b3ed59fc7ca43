/*
 * Checks what one call of step_mine_resource does to a MineResource: dropping spent mines,
 * upgrading, reopening idle mines, opening new ones, shutting surplus ones, and updating reserves,
 * disruptions and cumulative production. resource() gives a quiet starting state, step_inputs()
 * the step and its year, and step() makes the call and returns its messages. State carries over
 * between calls, so many tests run step 1 to get producing mines, alter fields and then run step
 * 2. Expected curves come from mine_rate and upgraded_mine_rate and are mostly compared exactly,
 * so the order of additions matters too.
 */
#include "mines/mine_step.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "mines/mine_profile.h"

namespace depletion {
namespace {

// A resource whose reserve update stays out of the way: with discrate 0 and
// no growth signal the target equals the reserves, and reserves, their last
// value and the amount assigned to mines all start at the size of the first
// mine.
MineResource resource() {
    MineResource m;
    m.rampup = 2;
    m.resourceURR = 1000;
    // -1 stands for no limit; tests that need a limit set their own.
    m.capacity = -1;
    m.upgradeyears = 1;
    // The early and late values are equal here, so a value that moves from one to the other over
    // the years stays put.
    m.earlypeak = 10;
    m.latepeak = 10;
    m.peakmidyear = 2000;
    m.peaksteepness = 0.1;
    m.earlylife = 12;
    m.latelife = 12;
    m.new_mine_size = 100;
    m.new_mine_peak = 10;
    m.reserves = m.last_reserves = m.assigned_to_mines = 100;
    m.last_projected_year = 2001;  // timedelay + base year
    return m;
}

MineStepInputs step_inputs(double step_number) {
    MineStepInputs in;
    // With these two values a mine opened in step n starts in year 2000 + n, and projection index
    // n - 1 belongs to step n.
    in.timedelay = 1;
    in.base_year = 2000;
    in.step = step_number;
    return in;
}

// One step of m; returns what it wrote to its message sink.
std::string step(MineResource& m, const MineStepInputs& in,
                 const std::vector<Disruption>& disruptions = {}) {
    // A new stream for each call keeps the returned text to this one step.
    std::ostringstream messages;
    step_mine_resource(m, in, disruptions, messages);
    return messages.str();
}

// Output in index i of a mine opened in step s (size 100, rate 10).
double curve(double s, long long i) {
    // Index 0 is step 1, hence the + 1.
    return mine_rate(100, 10, 2, s, static_cast<double>(i) + 1.0);
}

TEST(MineStep, FirstStepWithoutCapacity) {
    MineResource m = resource();
    step(m, step_inputs(1));
    ASSERT_EQ(m.mines_online.size(), 1u);
    const Mine& c = m.mines_online[0];
    EXPECT_EQ(c.start_step, 1.0);
    EXPECT_EQ(c.peak_rate, 10.0);
    EXPECT_EQ(c.size, 100.0);
    EXPECT_EQ(c.initial_size, 100.0);
    EXPECT_EQ(c.life_end_year, 2014.0);  // mine_life(100, 10, 2, 2001)
    EXPECT_EQ(c.end_step, 14.0);
    EXPECT_EQ(c.upgraded_at_age, -1);
    // The new mine's output is booked in the step that opens it, so it already holds 100 - 0.625 =
    // 99.375.
    EXPECT_EQ(c.remaining, 100 - mine_rate(100, 10, 2, 1, 1));
    EXPECT_EQ(m.new_mines_opened, 1);
    EXPECT_EQ(m.last_projected_year, 2014);
    // 2014 - 1 - 2000 + 1 = 14 elements, one for each step up to the mine's last one.
    ASSERT_EQ(m.projection.size(), 14u);  // last projected year - timedelay - base year + 1
    for (long long i = 0; i < 14; ++i)
        EXPECT_EQ(m.projection[i], 0.0 + curve(1, i)) << i;
    EXPECT_EQ(m.production_this_year, 0.625);
    EXPECT_EQ(m.mines_wanted, 1.0);
    EXPECT_EQ(m.mines_counted, 1.0);
    // This copy of the list is taken before the new mine is opened, so it is still empty here.
    EXPECT_TRUE(m.mines_before_booking.empty());
    EXPECT_TRUE(m.active);
}

TEST(MineStep, FractionalStartYearWritesPastTheOldEnd) {
    // the last projected year rounded up from a start year of 2000.5 with timedelay 0:
    // the projection holds one element fewer than the years it covers.
    MineResource m = resource();
    // With timedelay 0 the mine starts in 2000 and its life ends at 2000 + 10 + 2 + 1 = 2013,
    // which needs 2013 - 0 - 2000 + 1 = 14 elements. Growing the projection only by the added
    // years, 2013 - 2001 = 12, would keep it one short.
    MineStepInputs in = step_inputs(1);
    in.timedelay = 0;
    m.last_projected_year = 2001;
    step(m, in);
    EXPECT_EQ(m.last_projected_year, 2013);
    ASSERT_EQ(m.projection.size(), 14u);
    for (long long i = 0; i < 14; ++i)
        EXPECT_EQ(m.projection[i], 0.0 + curve(1, i)) << i;
}

TEST(MineStep, KMinesAtOnce) {
    MineResource m = resource();
    m.mines_wanted = 3;
    // 3 mines of 100 each: the reserves have to match the mines wanted, or the reserve update
    // would change the plan.
    m.reserves = m.last_reserves = m.assigned_to_mines = 300;
    step(m, step_inputs(1));
    ASSERT_EQ(m.mines_online.size(), 3u);
    for (const Mine& c : m.mines_online) {
        EXPECT_EQ(c.start_step, 1.0);
        EXPECT_EQ(c.remaining, m.mines_online[0].remaining);
    }
    EXPECT_EQ(m.new_mines_opened, 3);
    // Mines opened together add one curve times their number. Adding the curve three times could
    // round differently and fail the exact comparison.
    for (long long i = 0; i < 14; ++i)
        EXPECT_EQ(m.projection[i], 0.0 + curve(1, i) * 3) << i;
}

TEST(MineStep, FirstMineAboveCapacityIsDeferred) {
    MineResource m = resource();
    m.capacity = 5;
    step(m, step_inputs(1));
    EXPECT_TRUE(m.mines_online.empty());
    ASSERT_EQ(m.mines_idle.size(), 1u);
    EXPECT_EQ(m.mines_idle[0].remaining, 100.0);
    EXPECT_EQ(m.mines_idle[0].size, 100.0);
    // A deferred mine still counts as opened, and it keeps its full size because nothing was
    // booked for it.
    EXPECT_EQ(m.new_mines_opened, 1);
    // the projection was extended before the trial, and left empty
    EXPECT_EQ(m.last_projected_year, 2014);
    ASSERT_EQ(m.projection.size(), 14u);
    for (double w : m.projection)
        EXPECT_EQ(w, 0.0);
    // The refused trial had reached 10, above the limit of 5, and was set back to the committed
    // value.
    EXPECT_EQ(m.trial_peak, 0.0);
    EXPECT_EQ(m.committed_peak, 0.0);
    // Nothing is left to produce next step, so the reserve update declares
    // everything discovered: the idle mine is brought back and the rest of
    // the resource is planned in mines of 100 (first n with 100 n + 100 > 1000).
    EXPECT_TRUE(m.all_discovered);
    EXPECT_EQ(m.mines_counted, 0.0);
    // n = 9 gives exactly 1000, which is not more than 1000, so n = 10. The 900 not held by the
    // idle mine is split into 10 mines of 90, and with the idle one that makes 11 wanted.
    EXPECT_EQ(m.mines_wanted, 11.0);
    EXPECT_EQ(m.new_mine_size, 90.0);
    EXPECT_EQ(m.assigned_to_mines, 1000.0);
    EXPECT_EQ(m.reserves, 1000.0);
}

// A capacity and whether what is tried against it is taken.
struct CapacityCase {
    const char* name;
    double capacity;
    bool accepted;
};

// googletest finds this by the namespace of its argument, so it must stay beside CapacityCase;
// without it a failing case would be printed as raw bytes.
void PrintTo(const CapacityCase& c, std::ostream* os) {
    *os << c.name << " (capacity " << c.capacity << ")";
}

// Both suites below use this, so the case names must be unique within each suite and contain no
// spaces or hyphens.
std::string case_name(const testing::TestParamInfo<CapacityCase>& case_info) {
    return std::string(case_info.param.name);
}

// A second mine is wanted in step 2, beside the first one (peak 10): a
// capacity of 25 takes it, one of 15 defers it to the idle list, and the
// deferred mine leaves the mines wanted and the reserves again.
class SecondMine : public testing::TestWithParam<CapacityCase> {};

TEST_P(SecondMine, IsTriedAgainstTheCapacity) {
    MineResource m = resource();
    // The first mine goes in while there is no limit, so only the second one is tried against the
    // capacity set next.
    EXPECT_EQ(step(m, step_inputs(1)), "");
    m.capacity = GetParam().capacity;
    m.mines_wanted = 2;
    m.reserves = m.last_reserves = m.assigned_to_mines = 200;
    const std::vector<double> before = m.projection;
    EXPECT_EQ(step(m, step_inputs(2)), "");
    EXPECT_EQ(m.new_mines_opened, 2);
    // A mine opened in step 2 lives until 2002 + 10 + 2 + 1 = 2015. The projection is lengthened
    // before the trial, so this holds whether the mine is taken or not.
    EXPECT_EQ(m.last_projected_year, 2015);
    ASSERT_EQ(m.projection.size(), 15u);
    if (GetParam().accepted) {
        EXPECT_EQ(m.mines_online.size(), 2u);
        EXPECT_TRUE(m.mines_idle.empty());
        EXPECT_EQ(m.mines_wanted, 2.0);
        EXPECT_EQ(m.reserves, 200.0);
        EXPECT_EQ(m.projection[0], before[0]);
        double peak = 0;
        // Index 0 belongs to step 1, which is past, so the new curve starts at index 1. Where both
        // plateaus overlap the sum is 20: within 25, above 15.
        for (long long i = 1; i < 15; ++i) {
            const double v = (i < 14 ? before[i] : 0.0) + curve(2, i);
            EXPECT_EQ(m.projection[i], v) << i;
            peak = std::max(peak, v);
        }
        EXPECT_EQ(m.committed_peak, peak);
        EXPECT_EQ(m.trial_peak, peak);
    } else {
        ASSERT_EQ(m.mines_idle.size(), 1u);
        EXPECT_EQ(m.mines_idle[0].remaining, 100.0);
        EXPECT_EQ(m.mines_idle[0].start_step, 2.0);
        EXPECT_EQ(m.mines_online.size(), 1u);
        // Deferring takes the mine out of the plan: wanted drops from 2 to 1 and each of the
        // reserve figures from 200 to 100, so later steps do not try to open it again.
        EXPECT_EQ(m.mines_wanted, 1.0);
        EXPECT_EQ(m.mines_counted, 1.0);
        EXPECT_EQ(m.reserves, 100.0);
        EXPECT_EQ(m.last_reserves, 100.0);
        EXPECT_EQ(m.assigned_to_mines, 100.0);
        EXPECT_EQ(m.trial_peak, m.committed_peak);
        for (std::size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(m.projection[i], before[i]);
        // The element added for the trial stays, at zero; only the output is taken back.
        EXPECT_EQ(m.projection[14], 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Capacities, SecondMine,
                         testing::Values(CapacityCase{"WithinCapacityIsAccepted", 25, true},
                                         CapacityCase{"AboveCapacityIsDeferred", 15, false}),
                         case_name);

TEST(MineStep, ExhaustedMinesAreDropped) {
    MineResource m = resource();
    Mine a;  // past its end: end_step + 1 <= step
    // 5 + 1 <= 6, so the mine is spent by step 6; for the one ending in step 6 the same check
    // gives 7 <= 6 and keeps it.
    a.end_step = 5;
    a.remaining = 10;
    a.start_step = 1;
    a.size = 100;
    a.peak_rate = 10;
    Mine b = a;  // nothing left
    b.end_step = 20;
    b.remaining = 0;
    Mine c = a;  // ends in this very step, still producing
    c.end_step = 6;
    c.remaining = 3;
    m.mines_online = {a, b, c};
    // Wanted equals counted, so the step opens and shuts nothing and only the dropping shows.
    m.mines_wanted = m.mines_counted = 3;
    // 20 elements reach from 2001 to 2020, which agrees with the last projected year below. Output
    // in the coming steps keeps the resource from being declared fully discovered.
    m.projection.assign(20, 1.0);
    m.last_projected_year = 2020;
    step(m, step_inputs(6));
    // The copy is taken before spent mines are dropped, so all three are in it.
    EXPECT_EQ(m.mines_before_booking.size(), 3u);
    ASSERT_EQ(m.mines_online.size(), 1u);
    EXPECT_EQ(m.mines_online[0].end_step, 6.0);
    EXPECT_EQ(m.mines_online[0].remaining, 3 - mine_rate(100, 10, 2, 1, 6));
    // the counts do not follow the dropped records
    EXPECT_EQ(m.mines_counted, 3.0);
}

// Three producing mines, opened in steps 1, 1 and 1 worth upgrading.
MineResource three_mines() {
    MineResource m = resource();
    m.mines_wanted = 3;
    m.reserves = m.last_reserves = m.assigned_to_mines = 300;
    step(m, step_inputs(1));
    // The tags are written after step 1, since the records do not exist before it.
    for (std::size_t i = 0; i < 3; ++i)
        m.mines_online[i].initial_size = static_cast<double>(i);
    m.upgradeyears = 10;  // remaining > 50 + 200 never holds
    return m;
}

TEST(MineStep, UpgradeQuotaZeroKeepsTheOrder) {
    MineResource m = three_mines();
    MineStepInputs in = step_inputs(2);
    in.upgrade_rate = 1;
    // A signal of 0 gives a quota of ceil(3 x 0) = 0, so the list is not walked and keeps its
    // order.
    in.upgrade_signal = 0;
    step(m, in);
    ASSERT_EQ(m.mines_online.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(m.mines_online[i].initial_size, double(i));
}

TEST(MineStep, PositiveUpgradeQuotaReordersWithoutCandidates) {
    MineResource m = three_mines();
    MineStepInputs in = step_inputs(2);
    in.upgrade_rate = 1;
    in.upgrade_signal = 0.1;  // q = ceil(3 x 0.1) = 1
    const std::vector<double> before = m.projection;
    step(m, in);
    ASSERT_EQ(m.mines_online.size(), 3u);
    // The walk for candidates leaves the list reversed, 2, 1, 0, even though no mine qualifies.
    // Record order matters later, because it decides ties when mines are shut.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(m.mines_online[i].initial_size, double(2 - i));
    EXPECT_EQ(m.projection, before);
}

// One producing mine opened in step 1 holding 99.375, a candidate for an
// upgrade (99.375 > 2 x 5 x 10 / 2 + 20 x 1).
class MineUpgrade : public testing::TestWithParam<CapacityCase> {};

TEST_P(MineUpgrade, ReplacesTheOldOutputUnderTheCapacity) {
    std::ostringstream messages;
    MineResource m = resource();
    step(m, step_inputs(1));
    m.capacity = GetParam().capacity;
    // The peaks are set by hand to the first mine's plateau, because step 1 ran without a capacity
    // and the peak is only checked when there is one.
    m.committed_peak = m.trial_peak = 10;
    const std::vector<double> before = m.projection;
    const Mine old = m.mines_online[0];
    MineStepInputs in = step_inputs(2);
    in.upgrade_rate = 1;
    in.upgrade_signal = 1;
    EXPECT_EQ(step(m, in), "");
    ASSERT_EQ(m.mines_online.size(), 1u);
    const Mine& c = m.mines_online[0];
    std::vector<double> upgraded = before;
    double peak = 10;
    for (int y = 2; y <= 14; ++y) {
        // The old curve is taken out before the upgraded one is added, and the brackets keep that
        // order of rounding. The 99.375 held splits the mine into units of 55.3125 and 44.6875,
        // the second starting in step 3. In step 6 both run at 10, so the peak is 20: within 25,
        // above 12.
        upgraded[y - 1] = upgraded_mine_rate(100, old.remaining, 10, 2, 1, y, 2, messages) +
                          (before[y - 1] - mine_rate(100, 10, 2, 1, y));
        peak = std::max(peak, upgraded[y - 1]);
    }
    if (GetParam().accepted) {
        EXPECT_EQ(c.upgraded_at_age, 2);
        EXPECT_EQ(c.upgrade_age, 2.0);
        EXPECT_EQ(c.held_at_upgrade, old.remaining);
        // The upgrade comes before the booking, so this step's output is already taken from the
        // upgraded curve.
        EXPECT_EQ(c.remaining,
                  old.remaining - upgraded_mine_rate(100, old.remaining, 10, 2, 1, 2, 2, messages));
        EXPECT_EQ(m.projection, upgraded);
        if (m.capacity != -1) {
            EXPECT_EQ(m.committed_peak, peak);
        }
    } else {
        // A refused upgrade leaves the mine and the projection as they were, and the booking uses
        // the old curve.
        EXPECT_EQ(c.upgraded_at_age, -1);
        EXPECT_EQ(c.remaining, old.remaining - mine_rate(100, 10, 2, 1, 2));
        EXPECT_EQ(m.projection, before);
        EXPECT_EQ(m.committed_peak, 10.0);
        EXPECT_EQ(m.trial_peak, peak);  // kept at the rejected value
    }
    EXPECT_EQ(m.production_this_year, m.projection[1]);
}

INSTANTIATE_TEST_SUITE_P(Capacities, MineUpgrade,
                         testing::Values(CapacityCase{"WithoutCapacity", -1, true},
                                         CapacityCase{"WithinCapacity", 25, true},
                                         CapacityCase{"AboveCapacity", 12, false}),
                         case_name);

TEST(MineStep, RejectedUpgradeThenRejectedNewMine) {
    MineResource m = resource();
    step(m, step_inputs(1));
    m.capacity = 12;
    m.committed_peak = m.trial_peak = 10;
    m.mines_wanted = 2;
    m.new_mine_size = 1;  // would fit on its own: rate 0.1
    m.new_mine_peak = 0.1;
    // 100 for the producing mine plus 1 for the small one that is wanted.
    m.reserves = m.last_reserves = m.assigned_to_mines = 101;
    MineStepInputs in = step_inputs(2);
    in.upgrade_rate = 1;
    in.upgrade_signal = 1;
    const std::vector<double> before = m.projection;
    step(m, in);
    EXPECT_EQ(m.mines_online.size(), 1u);
    EXPECT_EQ(m.mines_online[0].upgraded_at_age, -1);
    // The refused upgrade left the trial peak at 20, and the small mine is judged from there, so
    // it is deferred although 10 + 0.1 is below 12. Its own refusal then sets the trial peak back
    // to the committed 10.
    ASSERT_EQ(m.mines_idle.size(), 1u);
    EXPECT_EQ(m.mines_idle[0].remaining, 1.0);
    EXPECT_EQ(m.trial_peak, 10.0);
    EXPECT_EQ(m.committed_peak, 10.0);
    EXPECT_EQ(m.mines_wanted, 1.0);
    EXPECT_EQ(m.assigned_to_mines, 100.0);
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(m.projection[i], before[i]);

    // the same small mine without the failed upgrade goes in
    MineResource n = resource();
    step(n, step_inputs(1));
    n.capacity = 12;
    n.committed_peak = n.trial_peak = 10;
    n.mines_wanted = 2;
    n.new_mine_size = 1;
    n.new_mine_peak = 0.1;
    n.reserves = n.last_reserves = n.assigned_to_mines = 101;
    step(n, step_inputs(2));
    // With no upgrade tried first, the trial starts from 10 and the mine is taken.
    EXPECT_EQ(n.mines_online.size(), 2u);
    EXPECT_TRUE(n.mines_idle.empty());
}

Mine idle_mine(double tag, double peak_rate, double held) {
    Mine c;
    c.start_step = 1;
    c.peak_rate = peak_rate;
    // Size and remaining are equal because a mine that is shut is recorded as a new one holding
    // what was left.
    c.size = held;
    c.remaining = held;
    c.initial_size = tag;
    c.life_end_year = 2010;
    c.end_step = 10;
    return c;
}

TEST(MineStep, ReopeningTakesIdleMinesFromTheBack) {
    MineResource m = resource();
    m.mines_idle = {idle_mine(0, 10, 50), idle_mine(1, 4, 30), idle_mine(2, 5, 40)};
    m.mines_wanted = 2;
    m.mines_counted = 0;
    m.new_mines_opened = 3;
    // 40 + 30, what the two mines about to reopen hold.
    m.reserves = m.last_reserves = m.assigned_to_mines = 70;
    step(m, step_inputs(3));
    // tags 2 and 1 reopen, in that order; tag 0 stays idle; no new mine
    ASSERT_EQ(m.mines_idle.size(), 1u);
    EXPECT_EQ(m.mines_idle[0].initial_size, 0.0);
    ASSERT_EQ(m.mines_online.size(), 2u);
    EXPECT_EQ(m.mines_online[0].initial_size, 2.0);
    EXPECT_EQ(m.mines_online[1].initial_size, 1.0);
    // Reopening is not opening: the count of new mines stays at 3.
    EXPECT_EQ(m.new_mines_opened, 3);
    const Mine& o = m.mines_online[0];
    // 40 / 5 = 8 years to the plateau's end give 2003 + 8 + 2 + 1 = 2014, so the end step is 14.
    const double L = mine_life(40, 5, 2, 2003);
    EXPECT_EQ(o.start_step, 3.0);
    EXPECT_EQ(o.life_end_year, L);
    EXPECT_EQ(o.end_step, L - 2000 - 1 + 1);
    EXPECT_EQ(o.held_at_upgrade, 0.0);
    EXPECT_EQ(o.remaining, 40 - mine_rate(40, 5, 2, 1, 1));
    // the restarted curves, re-based on their old start
    for (long long i = 2; i < static_cast<long long>(m.projection.size()); ++i) {
        const double x = static_cast<double>(i);
        // Index 2 is step 3 and maps to time 1, the old start, so each curve runs again from its
        // beginning. Tag 2 is added before tag 1, in the order they reopen.
        const double v = (0.0 + mine_rate(40, 5, 2, 1, (x - 3 + 1) + 1)) +
                         mine_rate(30, 4, 2, 1, (x - 3 + 1) + 1);
        EXPECT_EQ(m.projection[i], v) << i;
    }
}

TEST(MineStep, RefusedReopeningsKeepTheirOrder) {
    MineResource m = resource();
    m.capacity = 4.5;
    m.mines_idle = {idle_mine(0, 1, 10), idle_mine(1, 4, 30), idle_mine(2, 10, 40),
                    idle_mine(3, 10, 50)};
    m.mines_wanted = 3;
    m.mines_counted = 0;
    m.new_mines_opened = 4;
    m.reserves = m.last_reserves = m.assigned_to_mines = 130;
    // a projection that keeps the resource going
    m.projection.assign(30, 0.0);
    // Index 3 is step 4, the step after this one.
    m.projection[3] = 0.5;
    m.last_projected_year = 2030;
    step(m, step_inputs(3));
    // 3 and 2 are refused (peak 10 > 4.5), 1 reopens (peak 4 + 0.5)
    ASSERT_EQ(m.mines_online.size(), 1u);
    EXPECT_EQ(m.mines_online[0].initial_size, 1.0);
    // Each refusal lowers the number wanted, so after two refusals and one reopening the want is
    // met and tag 0 is not tried. The refused mines go back in list order, 2 before 3, though 3
    // was tried first.
    ASSERT_EQ(m.mines_idle.size(), 3u);
    EXPECT_EQ(m.mines_idle[0].initial_size, 0.0);
    EXPECT_EQ(m.mines_idle[1].initial_size, 2.0);
    EXPECT_EQ(m.mines_idle[2].initial_size, 3.0);
    EXPECT_EQ(m.trial_peak, m.committed_peak);
    EXPECT_EQ(m.mines_wanted, 1.0);        // 3 - two deferred
    EXPECT_EQ(m.assigned_to_mines, 40.0);  // 130 - 40 - 50
}

TEST(MineStep, UpgradedMineReopensAtDoubleRate) {
    std::ostringstream messages;
    MineResource m = resource();
    Mine u = idle_mine(0, 5, 40);
    u.upgraded_at_age = 3;
    u.upgrade_age = 3;
    u.held_at_upgrade = 60;
    m.mines_idle = {u};
    m.new_mines_opened = 1;
    m.reserves = m.last_reserves = m.assigned_to_mines = 40;
    step(m, step_inputs(4));
    ASSERT_EQ(m.mines_online.size(), 1u);
    const Mine& o = m.mines_online[0];
    EXPECT_EQ(o.upgraded_at_age, 3);
    // An upgrade age of 0 makes the curve a single unit at double rate, 10 instead of 5, while
    // upgraded_at_age still marks the mine as upgraded. What it holds now, 40, replaces the 60
    // held at the first upgrade.
    EXPECT_EQ(o.upgrade_age, 0.0);
    EXPECT_EQ(o.held_at_upgrade, 40.0);
    EXPECT_EQ(o.life_end_year, mine_life(40, 10, 2, 2004));
    EXPECT_EQ(o.remaining, 40 - upgraded_mine_rate(40, 40, 5, 2, 4, 4, 0, messages));
    for (long long i = 3; i < static_cast<long long>(m.projection.size()); ++i)
        EXPECT_EQ(m.projection[i], 0.0 + mine_rate(40, 10, 2, 4, static_cast<double>(i) + 1.0))
            << i;
}

TEST(MineStep, NegativeIdleReservesWarn) {
    MineResource m = resource();
    Mine c = idle_mine(0, 5, 40);
    c.remaining = -2.5;
    m.mines_idle = {c};
    m.new_mines_opened = 1;
    EXPECT_EQ(step(m, step_inputs(2)),
              "warning remaining reserves are negative, panic if the following is smaller than "
              "-1 -2.5\n");
    ASSERT_EQ(m.mines_online.size(), 1u);
    // The negative amount is raised to 0 before the new life is worked out, so the life is that of
    // a mine of size 0.
    EXPECT_EQ(m.mines_online[0].life_end_year, mine_life(0, 5, 2, 2002));
    EXPECT_EQ(m.mines_online[0].remaining, 0 - mine_rate(40, 5, 2, 1, 1));
}

TEST(MineStep, ShuttingKeepsTheLastSelectedMine) {
    MineResource m = resource();
    m.mines_wanted = 4;
    m.reserves = m.last_reserves = m.assigned_to_mines = 400;
    step(m, step_inputs(1));
    for (std::size_t i = 0; i < 4; ++i)
        m.mines_online[i].initial_size = static_cast<double>(i);
    const std::vector<double> before = m.projection;
    m.mines_wanted = 2;  // two too many
    step(m, step_inputs(2));
    // all four ramp up: the youngest by the stable order is the last record
    ASSERT_EQ(m.mines_idle.size(), 1u);
    const Mine& s = m.mines_idle[0];
    EXPECT_EQ(s.initial_size, 3.0);
    const double remaining1 = 100 - mine_rate(100, 10, 2, 1, 1);
    // The step's output, 5, is booked before the shutting and given back to the shut mine: 94.375
    // + 5 = 99.375. The sum is written in that order to match the rounding.
    const double h = mine_rate(100, 10, 2, 1, 2) + (remaining1 - mine_rate(100, 10, 2, 1, 2));
    EXPECT_EQ(s.size, h);
    EXPECT_EQ(s.remaining, h);
    EXPECT_EQ(m.mines_online.size(), 3u);
    EXPECT_EQ(m.mines_wanted, 2.0);
    // The count goes down to the number wanted, although three mines are still online.
    EXPECT_EQ(m.mines_counted, 2.0);
    EXPECT_EQ(m.assigned_to_mines, 400 - h);
    // The shut mine's curve is taken out from step 2 on, the current step included; step 1 has
    // already been produced and stays.
    for (int y = 2; y <= 14; ++y)
        EXPECT_EQ(m.projection[y - 1], before[y - 1] - mine_rate(100, 10, 2, 1, y)) << y;
    EXPECT_EQ(m.projection[0], before[0]);
}

TEST(MineStep, DisruptionSwitchesOnAtItsStartAndOffAfterItsEnd) {
    MineResource m = resource();
    // Steady output keeps the resource active through all five steps.
    m.projection.assign(30, 1.0);
    m.last_projected_year = 2030;
    m.mines_wanted = m.mines_counted = 0;
    const std::vector<Disruption> ds{{1990, 1991, 1, 0.5}, {2003, 2005, 1, 0.5}};
    // The second disruption covers 2003 to 2005 with both ends included. The first lies wholly in
    // the past and must be passed over.
    const bool expect_in_disruption[] = {false, true, true, true, false};
    for (int k = 0; k < 5; ++k) {  // decision years 2002 ... 2006
        step(m, step_inputs(3 + k), ds);
        EXPECT_EQ(m.in_disruption, expect_in_disruption[k]) << k;
        if (k == 1) {
            // The index counts from 1, so 2 is the second entry. The values below are copied when
            // the disruption switches on.
            EXPECT_EQ(m.disruption_index, 2.0);
            EXPECT_EQ(m.reserves_at_disruption, 100.0);
            EXPECT_EQ(m.mines_wanted_at_disruption, 0.0);
            EXPECT_EQ(m.online_at_disruption, 0.0);
        }
    }
}

TEST(MineStep, ChangedDiscoveryRateRescalesTheCumulativeProduction) {
    MineResource m = resource();
    m.projection = {2, 3, 5, 7, 11, 13};
    m.last_projected_year = 2006;
    m.mines_wanted = m.mines_counted = 0;
    m.cumulative_production = 30;
    m.previous_cumulative_production = 20;
    m.discrate = 0.3;
    m.previous_discrate = 0.1;
    m.discrate_changed = true;
    m.discovery_asymptote = 1000;  // the reserves grow towards it
    step(m, step_inputs(4));
    // The step adds 5 to the 30 and then scales by old rate over new, about 11.67. This keeps rate
    // times cumulative the same: 0.1 x 35 = 0.3 x 11.67 = 3.5.
    const double cumulative = (30 + 5.0) * 0.1 / 0.3;
    EXPECT_EQ(m.cumulative_production, cumulative);
    EXPECT_EQ(m.previous_cumulative_production, cumulative);
    // the production the step added, projection[2], drives the growth curve
    const double e = std::exp(-0.3 * ((cumulative - (cumulative - 5)) / 1000));
    EXPECT_EQ(m.reserves, ((1000 - e * 1000) / 100 + e + 0) * 100);

    // The same state without a changed rate: 5 is added and nothing is scaled.
    MineResource n = resource();
    n.projection = {2, 3, 5, 7, 11, 13};
    n.last_projected_year = 2006;
    n.mines_wanted = n.mines_counted = 0;
    n.cumulative_production = 30;
    n.previous_cumulative_production = 20;
    step(n, step_inputs(4));
    EXPECT_EQ(n.cumulative_production, 35.0);
    EXPECT_EQ(n.previous_cumulative_production, 35.0);
}

TEST(MineStep, WholeRunProducesTheResource) {
    // Without upgrades, capacity or growth signal every mine delivers its
    // size and the mines add up to the resource.
    MineResource m = resource();
    m.discrate = 0.05;
    // Chosen so that the reserves grow from 100 to 1000 just as production reaches 1000: K - (K -
    // 100) exp(-0.05) = 1000 gives K of about 18554.
    m.discovery_asymptote = (std::exp(-0.05) * 100 - 1000) / (std::exp(-0.05) - 1);
    // Early and late values differ here, so mines opened at different times have different shapes
    // and the total still has to come out right.
    m.earlypeak = 8;
    m.latepeak = 14;
    m.earlylife = 20;
    m.latelife = 10;
    double produced = 0;
    int steps = 0;
    // The limit of 500 stops the test from hanging if the resource never becomes inactive.
    while (m.active && steps < 500) {
        ++steps;
        step(m, step_inputs(steps));
        produced += m.production_this_year;
    }
    EXPECT_FALSE(m.active);
    // The resource goes inactive while its last mines still have output ahead. Index steps belongs
    // to the step after the last one run, so nothing is counted twice.
    for (std::size_t i = static_cast<std::size_t>(steps); i < m.projection.size(); ++i)
        produced += m.projection[i];
    EXPECT_NEAR(produced, 1000.0, 1e-9);
    EXPECT_EQ(m.assigned_to_mines, 1000.0);
    EXPECT_EQ(m.projection.size(), static_cast<std::size_t>(m.last_projected_year - 2001 + 1));
}

}  // namespace
}  // namespace depletion
