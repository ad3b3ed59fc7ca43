/*
 * Drives step_mine_resource one decision step at a time and checks what it does to a resource's
 * mines, counts, reserves and projected output. A step can drop exhausted mines, upgrade, reopen,
 * open or shut mines, and update the reserves for the next step. Changes that would lift the
 * projection above the capacity are tried and taken back. State carries over in MineResource, so
 * many tests run step 1 to get a producing mine, overwrite a few fields and then check step 2.
 * Expected curves come from mine_rate and upgraded_mine_rate.
 */
#include "mines/minestep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mines/mineprofile.h"

namespace depletion {
namespace {

const std::vector<double> none;
const std::vector<Disruption> nodisruptions;

// A resource whose reserve update stays out of the way: with discrate 0 and
// no growth signal the target equals the reserves, and reserves, their last
// value and minesURR all start at the size of the first mine.
MineResource resource() {
    MineResource m;
    m.rampup = 2;
    m.resourceURR = 1000;
    // -1 stands for no capacity limit.
    m.capacity = -1;
    m.upgradeyears = 1;
    // Early and late values are equal, so the calendar year does not change the shape of a new
    // mine: (12 - 2) * 10 gives the size of 100 set below.
    m.earlypeak = 10;
    m.latepeak = 10;
    m.peakmidyear = 2000;
    m.peaksteepness = 0.1;
    m.earlylife = 12;
    m.latelife = 12;
    m.minesize = 100;
    m.minepeak = 10;
    m.reserves = m.reservesbefore = m.minesURR = 100;
    m.lastprojyear = 2001;  // timedelay + baseyear
    return m;
}

// Step 1 is the calendar year 2001 here, so a step number plus 2000 gives the year used in lifeend
// and lastprojyear.
MineStepInputs stepin(double mineyear) {
    MineStepInputs in;
    in.timedelay = 1;
    in.baseyear = 2000;
    in.mineyear = mineyear;
    return in;
}

// Output in index i of a mine opened in step s (size 100, rate 10).
double curve(double s, long long i) {
    // Index 0 holds step 1, hence the shift by one between index and step.
    return mine_rate(100, 10, 2, s, i + 1.0, none);
}

TEST(MineStep, FirstStepWithoutCapacity) {
    MineResource m = resource();
    step_mine_resource(m, stepin(1), nodisruptions, std::cout);
    ASSERT_EQ(m.minesonline.size(), 1u);
    const Mine& c = m.minesonline[0];
    EXPECT_EQ(c.starttime, 1.0);
    EXPECT_EQ(c.peakrate, 10.0);
    EXPECT_EQ(c.mineURR, 100.0);
    EXPECT_EQ(c.initialURR, 100.0);
    // The life is ceil(2001 + 10 + 2 + 1) = 2014; endtime is the same moment counted in steps,
    // 2014 - 2000 - 1 + 1 = 14.
    EXPECT_EQ(c.lifeend, 2014.0);  // mine_life(100, 10, 2, 2001)
    EXPECT_EQ(c.endtime, 14.0);
    EXPECT_EQ(c.upgraded, -1);
    // The step's own output is already taken off: 100 - 0.625 = 99.375, the figure later tests
    // start from.
    EXPECT_EQ(c.remaining, 100 - mine_rate(100, 10, 2, 1, 1, none));
    EXPECT_EQ(m.minesopened, 1);
    EXPECT_EQ(m.lastprojyear, 2014);
    ASSERT_EQ(m.resourceproj.size(), 14u);  // lastprojyear - timedelay - baseyear + 1
    for (long long i = 0; i < 14; ++i)
        EXPECT_EQ(m.resourceproj[i], 0.0 + curve(1, i)) << i;
    EXPECT_EQ(m.prodthisyear, 0.625);
    EXPECT_EQ(m.minestarget, 1.0);
    EXPECT_EQ(m.minesnow, 1.0);
    // minesbefore is the list as it stood on entry to the step, so the mine just opened is not in
    // it.
    EXPECT_TRUE(m.minesbefore.empty());
    EXPECT_TRUE(m.active);
}

TEST(MineStep, FractionalStartYearWritesPastTheOldEnd) {
    // lastprojyear rounded up from a start year of 2000.5 with timedelay 0:
    // the projection holds one element fewer than the years it covers.
    MineResource m = resource();
    MineStepInputs in = stepin(1);
    // With timedelay 0, step 1 falls in the year 2000, so the life ends in 2013 but still at step
    // 14. Index 13 must therefore exist although lastprojyear moves on by just 12 years.
    in.timedelay = 0;
    m.lastprojyear = 2001;
    step_mine_resource(m, in, nodisruptions, std::cout);
    EXPECT_EQ(m.lastprojyear, 2013);
    ASSERT_EQ(m.resourceproj.size(), 14u);
    for (long long i = 0; i < 14; ++i)
        EXPECT_EQ(m.resourceproj[i], 0.0 + curve(1, i)) << i;
}

TEST(MineStep, KMinesAtOnce) {
    MineResource m = resource();
    // No mine is online yet, so the gap between target and current count opens three identical
    // mines in one step.
    m.minestarget = 3;
    m.reserves = m.reservesbefore = m.minesURR = 300;
    step_mine_resource(m, stepin(1), nodisruptions, std::cout);
    ASSERT_EQ(m.minesonline.size(), 3u);
    for (const Mine& c : m.minesonline) {
        EXPECT_EQ(c.starttime, 1.0);
        EXPECT_EQ(c.remaining, m.minesonline[0].remaining);
    }
    EXPECT_EQ(m.minesopened, 3);
    for (long long i = 0; i < 14; ++i)
        EXPECT_EQ(m.resourceproj[i], 0.0 + curve(1, i) * 3) << i;
}

TEST(MineStep, FirstMineAboveCapacityIsDeferred) {
    MineResource m = resource();
    // The mine's peak rate of 10 cannot fit under 5, so it goes to the idle list with its full
    // size and still counts as opened.
    m.capacity = 5;
    step_mine_resource(m, stepin(1), nodisruptions, std::cout);
    EXPECT_TRUE(m.minesonline.empty());
    ASSERT_EQ(m.minesidle.size(), 1u);
    EXPECT_EQ(m.minesidle[0].remaining, 100.0);
    EXPECT_EQ(m.minesidle[0].mineURR, 100.0);
    EXPECT_EQ(m.minesopened, 1);
    // the projection was extended before the trial, and left empty
    EXPECT_EQ(m.lastprojyear, 2014);
    ASSERT_EQ(m.resourceproj.size(), 14u);
    for (double w : m.resourceproj)
        EXPECT_EQ(w, 0.0);
    // A refusal resets the trial peak to the committed one, which is still zero because nothing
    // was accepted.
    EXPECT_EQ(m.peaktrial, 0.0);
    EXPECT_EQ(m.peakcommitted, 0.0);
    // Nothing is left to produce next step, so the reserve update declares
    // everything discovered: the idle mine is brought back and the rest of
    // the resource is planned in mines of 100 (first n with 100 n + 100 > 1000).
    EXPECT_TRUE(m.alldiscovered);
    EXPECT_EQ(m.minesnow, 0.0);
    // Ten new mines plus the idle one. The 900 not yet planned is shared by the ten, which gives
    // the size of 90, and 100 + 10 * 90 makes up the full resource.
    EXPECT_EQ(m.minestarget, 11.0);
    EXPECT_EQ(m.minesize, 90.0);
    EXPECT_EQ(m.minesURR, 1000.0);
    EXPECT_EQ(m.reserves, 1000.0);
}

TEST(MineStep, DeferredMineLowersTargetsAndReserves) {
    MineResource m = resource();
    step_mine_resource(m, stepin(1), nodisruptions, std::cout);
    // One mine at rate 10 fits under 15, while two overlapping plateaus reach 20, so the second
    // mine is refused.
    m.capacity = 15;
    m.minestarget = 2;
    m.reserves = m.reservesbefore = m.minesURR = 200;
    const std::vector<double> before = m.resourceproj;
    step_mine_resource(m, stepin(2), nodisruptions, std::cout);
    ASSERT_EQ(m.minesidle.size(), 1u);
    EXPECT_EQ(m.minesidle[0].remaining, 100.0);
    EXPECT_EQ(m.minesidle[0].starttime, 2.0);
    EXPECT_EQ(m.minesonline.size(), 1u);
    EXPECT_EQ(m.minesopened, 2);
    EXPECT_EQ(m.minestarget, 1.0);
    EXPECT_EQ(m.minesnow, 1.0);
    // Deferring takes the mine's 100 out of the reserves, their last value and minesURR alike, so
    // the three stay in step with the lowered target.
    EXPECT_EQ(m.reserves, 100.0);
    EXPECT_EQ(m.reservesbefore, 100.0);
    EXPECT_EQ(m.minesURR, 100.0);
    EXPECT_EQ(m.peaktrial, m.peakcommitted);
    EXPECT_EQ(m.lastprojyear, 2015);
    ASSERT_EQ(m.resourceproj.size(), 15u);
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(m.resourceproj[i], before[i]);
    // The projection was lengthened to 2015 for the trial and keeps that length; the refused mine
    // leaves a zero in the new last year.
    EXPECT_EQ(m.resourceproj[14], 0.0);
}

TEST(MineStep, SecondMineWithinCapacityIsAccepted) {
    MineResource m = resource();
    step_mine_resource(m, stepin(1), nodisruptions, std::cout);
    // The plateaus add up to 20, which stays below 25.
    m.capacity = 25;
    m.minestarget = 2;
    m.reserves = m.reservesbefore = m.minesURR = 200;
    const std::vector<double> before = m.resourceproj;
    step_mine_resource(m, stepin(2), nodisruptions, std::cout);
    EXPECT_EQ(m.minesonline.size(), 2u);
    double peak = 0;
    // The first mine fills indices 0 to 13 and the second, a step later, 1 to 14, so the last year
    // has no earlier output to add to.
    for (long long i = 1; i < 15; ++i) {
        const double v = (i < 14 ? before[i] : 0.0) + curve(2, i);
        EXPECT_EQ(m.resourceproj[i], v) << i;
        peak = std::max(peak, v);
    }
    EXPECT_EQ(m.peakcommitted, peak);
    EXPECT_EQ(m.peaktrial, peak);
}

TEST(MineStep, ExhaustedMinesAreDropped) {
    MineResource m = resource();
    // At step 6 the test is 5 + 1 <= 6, which removes this mine despite the 10 it still holds.
    Mine a;  // past its end: endtime + 1 <= mineyear
    a.endtime = 5;
    a.remaining = 10;
    a.starttime = 1;
    a.mineURR = 100;
    a.peakrate = 10;
    Mine b = a;  // nothing left
    b.endtime = 20;
    b.remaining = 0;
    Mine c = a;  // ends in this very step, still producing
    c.endtime = 6;
    c.remaining = 3;
    m.minesonline = {a, b, c};
    // Equal counts keep the step from opening or shutting mines, which would hide the effect of
    // the drop.
    m.minestarget = m.minesnow = 3;
    // A projection filled ahead gives the resource output to come, without which the reserve
    // update could declare everything discovered.
    m.resourceproj.assign(20, 1.0);
    m.lastprojyear = 2020;
    step_mine_resource(m, stepin(6), nodisruptions, std::cout);
    EXPECT_EQ(m.minesbefore.size(), 3u);
    ASSERT_EQ(m.minesonline.size(), 1u);
    EXPECT_EQ(m.minesonline[0].endtime, 6.0);
    // The check for exhaustion comes before the step's output is taken off, so the mine stays
    // listed with 3 - 10 = -7.
    EXPECT_EQ(m.minesonline[0].remaining, 3 - mine_rate(100, 10, 2, 1, 6, none));
    // the counts do not follow the dropped records
    EXPECT_EQ(m.minesnow, 3.0);
}

// Three producing mines, opened in steps 1, 1 and 1, none worth upgrading.
MineResource threemines() {
    MineResource m = resource();
    m.minestarget = 3;
    m.reserves = m.reservesbefore = m.minesURR = 300;
    step_mine_resource(m, stepin(1), nodisruptions, std::cout);
    // initialURR serves as a name tag here, so that the tests below can see where each record ends
    // up.
    for (std::size_t i = 0; i < 3; ++i)
        m.minesonline[i].initialURR = static_cast<double>(i);
    m.upgradeyears = 10;  // remaining > 50 + 200 never holds
    return m;
}

TEST(MineStep, UpgradeQuotaZeroKeepsTheOrder) {
    MineResource m = threemines();
    MineStepInputs in = stepin(2);
    in.upgraderate = 1;
    // A zero signal gives a quota of zero, and the list is then left unsorted.
    in.upgradesignal = 0;
    step_mine_resource(m, in, nodisruptions, std::cout);
    ASSERT_EQ(m.minesonline.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(m.minesonline[i].initialURR, double(i));
}

TEST(MineStep, PositiveUpgradeQuotaReordersWithoutCandidates) {
    MineResource m = threemines();
    MineStepInputs in = stepin(2);
    in.upgraderate = 1;
    in.upgradesignal = 0.1;  // q = ceil(3 x 0.1) = 1
    const std::vector<double> before = m.resourceproj;
    step_mine_resource(m, in, nodisruptions, std::cout);
    ASSERT_EQ(m.minesonline.size(), 3u);
    // The list is sorted for the upgrade choice before any mine is tested as a candidate. The
    // order therefore turns into 2, 1, 0 although no mine is upgraded and the projection stays the
    // same.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(m.minesonline[i].initialURR, double(2 - i));
    EXPECT_EQ(m.resourceproj, before);
}

// One producing mine opened in step 1 holding 99.375, a candidate for an
// upgrade (99.375 > 2 x 5 x 10 / 2 + 20 x 1).
struct upgradecase {
    double capacity;
    bool accepted;
};

class MineUpgrade : public testing::TestWithParam<upgradecase> {};

TEST_P(MineUpgrade, ReplacesTheOldOutputUnderTheCapacity) {
    MineResource m = resource();
    step_mine_resource(m, stepin(1), nodisruptions, std::cout);
    m.capacity = GetParam().capacity;
    // Both peaks are set by hand to the plateau rate of the mine already running, since the trial
    // is measured against them.
    m.peakcommitted = m.peaktrial = 10;
    const std::vector<double> before = m.resourceproj;
    const Mine old = m.minesonline[0];
    MineStepInputs in = stepin(2);
    in.upgraderate = 1;
    in.upgradesignal = 1;
    testing::internal::CaptureStdout();
    step_mine_resource(m, in, nodisruptions, std::cout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(m.minesonline.size(), 1u);
    const Mine& c = m.minesonline[0];
    std::vector<double> upgraded = before;
    // Starts at the committed peak, because the trial peak is the larger of that and the new
    // projection.
    double peak = 10;
    for (int y = 2; y <= 14; ++y) {
        // The old curve is taken out of the projection first and the upgraded one added to the
        // rest. The expected value keeps that order so that the doubles match exactly.
        upgraded[y - 1] = upgraded_mine_rate(100, old.remaining, 10, 2, 1, y, none, 2, std::cout) +
                          (before[y - 1] - mine_rate(100, 10, 2, 1, y, none));
        peak = std::max(peak, upgraded[y - 1]);
    }
    if (GetParam().accepted) {
        EXPECT_EQ(c.upgraded, 2);
        // The age counts the opening step as 1, so a mine opened in step 1 and upgraded in step 2
        // has age 2.
        EXPECT_EQ(c.upgradeage, 2.0);
        EXPECT_EQ(c.upgradeURR, old.remaining);
        EXPECT_EQ(c.remaining, old.remaining - upgraded_mine_rate(100, old.remaining, 10, 2, 1, 2,
                                                                  none, 2, std::cout));
        EXPECT_EQ(m.resourceproj, upgraded);
        // Without a capacity the peak is left unchecked.
        if (m.capacity != -1) {
            EXPECT_EQ(m.peakcommitted, peak);
        }
    } else {
        EXPECT_EQ(c.upgraded, -1);
        EXPECT_EQ(c.remaining, old.remaining - mine_rate(100, 10, 2, 1, 2, none));
        EXPECT_EQ(m.resourceproj, before);
        EXPECT_EQ(m.peakcommitted, 10.0);
        // Unlike a refused new mine, a refused upgrade does not set the trial peak back: it stays
        // at 20 while the committed one remains 10. The next test shows what follows from this
        // within the same step.
        EXPECT_EQ(m.peaktrial, peak);  // kept at the rejected value
    }
    EXPECT_EQ(m.prodthisyear, m.resourceproj[1]);
}

INSTANTIATE_TEST_SUITE_P(Capacities, MineUpgrade,
                         testing::Values(upgradecase{-1, true}, upgradecase{25, true},
                                         upgradecase{12, false}));

TEST(MineStep, RejectedUpgradeThenRejectedNewMine) {
    MineResource m = resource();
    step_mine_resource(m, stepin(1), nodisruptions, std::cout);
    // The upgrade is refused at a peak of 20, and that trial peak is still in force when the new
    // mine is tried. The mine adds just 0.1 but is compared at 20 against 12 and goes idle; its
    // refusal then sets the trial peak back to 10.
    m.capacity = 12;
    m.peakcommitted = m.peaktrial = 10;
    m.minestarget = 2;
    m.minesize = 1;  // would fit on its own: rate 0.1
    m.minepeak = 0.1;
    m.reserves = m.reservesbefore = m.minesURR = 101;
    MineStepInputs in = stepin(2);
    in.upgraderate = 1;
    in.upgradesignal = 1;
    const std::vector<double> before = m.resourceproj;
    step_mine_resource(m, in, nodisruptions, std::cout);
    EXPECT_EQ(m.minesonline.size(), 1u);
    EXPECT_EQ(m.minesonline[0].upgraded, -1);
    ASSERT_EQ(m.minesidle.size(), 1u);
    EXPECT_EQ(m.minesidle[0].remaining, 1.0);
    EXPECT_EQ(m.peaktrial, 10.0);
    EXPECT_EQ(m.peakcommitted, 10.0);
    EXPECT_EQ(m.minestarget, 1.0);
    EXPECT_EQ(m.minesURR, 100.0);
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(m.resourceproj[i], before[i]);

    // the same small mine without the failed upgrade goes in
    MineResource n = resource();
    step_mine_resource(n, stepin(1), nodisruptions, std::cout);
    n.capacity = 12;
    n.peakcommitted = n.peaktrial = 10;
    n.minestarget = 2;
    n.minesize = 1;
    n.minepeak = 0.1;
    n.reserves = n.reservesbefore = n.minesURR = 101;
    step_mine_resource(n, stepin(2), nodisruptions, std::cout);
    // Here the trial starts from 10, and about 10.1 fits under 12.
    EXPECT_EQ(n.minesonline.size(), 2u);
    EXPECT_TRUE(n.minesidle.empty());
}

// Builds an idle record whose size equals what it still holds, which is also the form a shut mine
// takes. The tag sits in initialURR to follow the record through the lists, and endtime 10 matches
// lifeend 2010 in the time frame of stepin.
Mine idlemine(double tag, double peakrate, double held) {
    Mine c;
    c.starttime = 1;
    c.peakrate = peakrate;
    c.mineURR = held;
    c.remaining = held;
    c.initialURR = tag;
    c.lifeend = 2010;
    c.endtime = 10;
    return c;
}

TEST(MineStep, ReopeningTakesIdleMinesFromTheBack) {
    MineResource m = resource();
    m.minesidle = {idlemine(0, 10, 50), idlemine(1, 4, 30), idlemine(2, 5, 40)};
    // Two mines are wanted and none runs, so two idle ones cover the gap and no new mine is
    // needed. The reserves of 70 are the 40 and 30 held by the two that reopen.
    m.minestarget = 2;
    m.minesnow = 0;
    m.minesopened = 3;
    m.reserves = m.reservesbefore = m.minesURR = 70;
    step_mine_resource(m, stepin(3), nodisruptions, std::cout);
    // tags 2 and 1 reopen, in that order; tag 0 stays idle; no new mine
    ASSERT_EQ(m.minesidle.size(), 1u);
    EXPECT_EQ(m.minesidle[0].initialURR, 0.0);
    ASSERT_EQ(m.minesonline.size(), 2u);
    EXPECT_EQ(m.minesonline[0].initialURR, 2.0);
    EXPECT_EQ(m.minesonline[1].initialURR, 1.0);
    // Reopening does not count as opening a mine.
    EXPECT_EQ(m.minesopened, 3);
    const Mine& o = m.minesonline[0];
    // The life is computed afresh from the reopening year and the remaining 40: ceil(2003 + 8 + 2
    // + 1) = 2014.
    const double L = mine_life(40, 5, 2, 2003, none);
    EXPECT_EQ(o.starttime, 3.0);
    EXPECT_EQ(o.lifeend, L);
    EXPECT_EQ(o.endtime, L - 2000 - 1 + 1);
    EXPECT_EQ(o.upgradeURR, 0.0);
    EXPECT_EQ(o.remaining, 40 - mine_rate(40, 5, 2, 1, 1, none));
    // the restarted curves, re-based on their old start
    for (long long i = 2; i < static_cast<long long>(m.resourceproj.size()); ++i) {
        const double x = static_cast<double>(i);
        // Output restarts at the foot of the ramp. At index 2, which is step 3, the time argument
        // is (2 - 3 + 1) + 1 = 1, the old start, so the curve begins again from there. Tag 2 is
        // added before tag 1, the order in which they reopen.
        const double v = (0.0 + mine_rate(40, 5, 2, 1, (x - 3 + 1) + 1, none)) +
                         mine_rate(30, 4, 2, 1, (x - 3 + 1) + 1, none);
        EXPECT_EQ(m.resourceproj[i], v) << i;
    }
}

TEST(MineStep, RefusedReopeningsKeepTheirOrder) {
    MineResource m = resource();
    m.capacity = 4.5;
    m.minesidle = {idlemine(0, 1, 10), idlemine(1, 4, 30), idlemine(2, 10, 40),
                   idlemine(3, 10, 50)};
    // A refusal uses up one of the three places just as a reopening does. Tags 3, 2 and 1 fill
    // them, so tag 0 is not tried.
    m.minestarget = 3;
    m.minesnow = 0;
    m.minesopened = 4;
    m.reserves = m.reservesbefore = m.minesURR = 130;
    // a projection that keeps the resource going
    m.resourceproj.assign(30, 0.0);
    m.resourceproj[3] = 0.5;
    m.lastprojyear = 2030;
    step_mine_resource(m, stepin(3), nodisruptions, std::cout);
    // 3 and 2 are refused (peak 10 > 4.5), 1 reopens (peak 4 + 0.5)
    ASSERT_EQ(m.minesonline.size(), 1u);
    EXPECT_EQ(m.minesonline[0].initialURR, 1.0);
    // Tries run from the back, but refused mines return in their former order behind the untouched
    // one.
    ASSERT_EQ(m.minesidle.size(), 3u);
    EXPECT_EQ(m.minesidle[0].initialURR, 0.0);
    EXPECT_EQ(m.minesidle[1].initialURR, 2.0);
    EXPECT_EQ(m.minesidle[2].initialURR, 3.0);
    EXPECT_EQ(m.peaktrial, m.peakcommitted);
    EXPECT_EQ(m.minestarget, 1.0);  // 3 - two deferred
    EXPECT_EQ(m.minesURR, 40.0);    // 130 - 40 - 50
}

TEST(MineStep, UpgradedMineReopensAtDoubleRate) {
    MineResource m = resource();
    Mine u = idlemine(0, 5, 40);
    // The mark is kept when the mine reopens, which is what selects the doubled rate.
    u.upgraded = 3;
    u.upgradeage = 3;
    u.upgradeURR = 60;
    m.minesidle = {u};
    m.minesopened = 1;
    m.reserves = m.reservesbefore = m.minesURR = 40;
    step_mine_resource(m, stepin(4), nodisruptions, std::cout);
    ASSERT_EQ(m.minesonline.size(), 1u);
    const Mine& o = m.minesonline[0];
    EXPECT_EQ(o.upgraded, 3);
    // An upgrade age of 0 makes upgraded_mine_rate run the whole remaining 40 at 2 * 5 from the
    // new start, without a second unit joining later.
    EXPECT_EQ(o.upgradeage, 0.0);
    EXPECT_EQ(o.upgradeURR, 40.0);
    EXPECT_EQ(o.lifeend, mine_life(40, 10, 2, 2004, none));
    EXPECT_EQ(o.remaining, 40 - upgraded_mine_rate(40, 40, 5, 2, 4, 4, none, 0, std::cout));
    // The curve starts at step 4 itself, whereas a reopened mine without an upgrade keeps its old
    // start and has the time shifted.
    for (long long i = 3; i < static_cast<long long>(m.resourceproj.size()); ++i)
        EXPECT_EQ(m.resourceproj[i], 0.0 + mine_rate(40, 10, 2, 4, i + 1.0, none)) << i;
}

TEST(MineStep, NegativeIdleReservesWarn) {
    MineResource m = resource();
    Mine c = idlemine(0, 5, 40);
    c.remaining = -2.5;
    m.minesidle = {c};
    m.minesopened = 1;
    testing::internal::CaptureStdout();
    step_mine_resource(m, stepin(2), nodisruptions, std::cout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "warning remaining reserves are negative, panic if the following is smaller than "
              "-1 -2.5\n");
    ASSERT_EQ(m.minesonline.size(), 1u);
    // The life is worked out from 0 instead of -2.5, which gives ceil(2002 + 1) = 2003. The output
    // still follows mineURR, so the first year takes 0.3125 from the zero.
    EXPECT_EQ(m.minesonline[0].lifeend, mine_life(0, 5, 2, 2002, none));
    EXPECT_EQ(m.minesonline[0].remaining, 0 - mine_rate(40, 5, 2, 1, 1, none));
}

TEST(MineStep, ShuttingKeepsTheLastSelectedMine) {
    MineResource m = resource();
    m.minestarget = 4;
    m.reserves = m.reservesbefore = m.minesURR = 400;
    step_mine_resource(m, stepin(1), nodisruptions, std::cout);
    for (std::size_t i = 0; i < 4; ++i)
        m.minesonline[i].initialURR = static_cast<double>(i);
    const std::vector<double> before = m.resourceproj;
    // Opening is not in play here: with four mines running and two wanted, the step shuts mines.
    m.minestarget = 2;  // two too many
    step_mine_resource(m, stepin(2), nodisruptions, std::cout);
    // all four ramp up: the youngest by the stable order is the last record
    ASSERT_EQ(m.minesidle.size(), 1u);
    const Mine& s = m.minesidle[0];
    EXPECT_EQ(s.initialURR, 3.0);
    const double remaining1 = 100 - mine_rate(100, 10, 2, 1, 1, none);
    // The step's output had already been deducted, so shutting adds it back: 5 + 94.375 = 99.375.
    // The sum is spelled out to keep the same rounding.
    const double h =
        mine_rate(100, 10, 2, 1, 2, none) + (remaining1 - mine_rate(100, 10, 2, 1, 2, none));
    EXPECT_EQ(s.mineURR, h);
    EXPECT_EQ(s.remaining, h);
    // Of the two mines selected, one record moves to the idle list. minesnow still follows the
    // target down to 2 and shuttotal records 2, so neither matches the three records online.
    EXPECT_EQ(m.minesonline.size(), 3u);
    EXPECT_EQ(m.minestarget, 2.0);
    EXPECT_EQ(m.minesnow, 2.0);
    EXPECT_EQ(m.shutcount, 1.0);
    EXPECT_EQ(m.shuttotal, 2.0);
    EXPECT_EQ(m.shutbefore, 0.0);
    EXPECT_EQ(m.minesURR, 400 - h);
    // The shut mine's curve leaves the projection from the current step on, while the year already
    // produced, index 0, stays as it was.
    for (int y = 2; y <= 14; ++y)
        EXPECT_EQ(m.resourceproj[y - 1], before[y - 1] - mine_rate(100, 10, 2, 1, y, none)) << y;
    EXPECT_EQ(m.resourceproj[0], before[0]);
}

TEST(MineStep, DisruptionSwitchesOnAtItsStartAndOffAfterItsEnd) {
    MineResource m = resource();
    // Steady projected output and zero mine counts leave the disruption as the one thing that
    // changes from step to step.
    m.resourceproj.assign(30, 1.0);
    m.lastprojyear = 2030;
    m.minestarget = m.minesnow = 0;
    const std::vector<Disruption> ds{{1990, 1991, 1, 0.5}, {2003, 2005, 1, 0.5}};
    // The decision year lies timedelay before the production year, so step 3 decides in 2002. The
    // second disruption covers 2003 to 2005 with both ends included, and disruptedbefore shows the
    // state of the preceding step.
    const int expectdisrupted[] = {0, 1, 1, 1, 0};
    const bool expectbefore[] = {false, false, true, true, true};
    for (int k = 0; k < 5; ++k) {  // decision years 2002 ... 2006
        step_mine_resource(m, stepin(3 + k), ds, std::cout);
        EXPECT_EQ(m.disrupted, expectdisrupted[k]) << k;
        EXPECT_EQ(m.disruptedbefore, expectbefore[k]) << k;
        if (k == 1) {
            // Counted from 1: the disruption of 1990 is already over, so the second entry applies.
            EXPECT_EQ(m.disrindex, 2.0);
            EXPECT_FALSE(m.undisrupted);
            // The state is recorded at the moment the disruption begins.
            EXPECT_EQ(m.reservesatdisr, 100.0);
            EXPECT_EQ(m.minesatdisr, 0.0);
            EXPECT_EQ(m.onlineatdisr, 0.0);
        }
    }
}

TEST(MineStep, ChangedDiscoveryRateRescalesTheCumulativeProduction) {
    MineResource m = resource();
    m.resourceproj = {2, 3, 5, 7, 11, 13};
    m.lastprojyear = 2006;
    m.minestarget = m.minesnow = 0;
    m.cumprod = 30;
    m.cumprodbefore = 20;
    m.discrate = 0.3;
    m.discrateold = 0.1;
    m.discratechanged = true;
    m.discasymptote = 1000;  // the reserves grow towards it
    step_mine_resource(m, stepin(4), nodisruptions, std::cout);
    // The previous step's 5 is added first, then the total is rescaled so that rate times
    // cumulative production stays the same: 35 * 0.1 = 3.5 = 11.67 * 0.3. Without this the new
    // rate would make the discovery curve jump.
    const double cumprod = (30 + 5.0) * 0.1 / 0.3;
    EXPECT_EQ(m.cumprod, cumprod);
    EXPECT_EQ(m.cumprodbefore, cumprod);
    // the step's production g = W[2] drives the growth curve
    const double e = std::exp(-0.3 * ((cumprod - (cumprod - 5)) / 1000));
    EXPECT_EQ(m.reserves, ((1000 - e * 1000) / 100 + e + 0) * 100);

    MineResource n = resource();
    n.resourceproj = {2, 3, 5, 7, 11, 13};
    n.lastprojyear = 2006;
    n.minestarget = n.minesnow = 0;
    n.cumprod = 30;
    n.cumprodbefore = 20;
    step_mine_resource(n, stepin(4), nodisruptions, std::cout);
    // With no change of rate the production is simply added, and the old cumprodbefore of 20 is
    // replaced by the new total.
    EXPECT_EQ(n.cumprod, 35.0);
    EXPECT_EQ(n.cumprodbefore, 35.0);
}

TEST(MineStep, WholeRunProducesTheResource) {
    // Without upgrades, capacity or growth signal every mine delivers its
    // size and the mines add up to the resource.
    MineResource m = resource();
    m.discrate = 0.05;
    // Solves 1000 = A - exp(-0.05) * (A - 100) for the asymptote A, about 18554, so that reserves
    // starting at 100 grow to exactly the resource size once the exponent reaches -0.05.
    m.discasymptote = (std::exp(-0.05) * 100 - 1000) / (std::exp(-0.05) - 1);
    // Early and late values differ, so mines planned at different times differ in rate and life
    // and the total must hold for a mixture of sizes.
    m.earlypeak = 8;
    m.latepeak = 14;
    m.earlylife = 20;
    m.latelife = 10;
    double produced = 0;
    int steps = 0;
    // The bound ends the loop if the resource stays active, and the check after it then fails
    // instead of hanging.
    while (m.active && steps < 500) {
        ++steps;
        step_mine_resource(m, stepin(steps), nodisruptions, std::cout);
        produced += m.prodthisyear;
    }
    EXPECT_FALSE(m.active);
    // Mines may still be producing when the resource turns inactive. The last step used index
    // steps - 1, so adding from index steps on counts no year twice.
    for (std::size_t i = static_cast<std::size_t>(steps); i < m.resourceproj.size(); ++i)
        produced += m.resourceproj[i];
    EXPECT_NEAR(produced, 1000.0, 1e-9);
    EXPECT_EQ(m.minesURR, 1000.0);
    EXPECT_EQ(m.resourceproj.size(), static_cast<std::size_t>(m.lastprojyear - 2001 + 1));
}

}  // namespace
}  // namespace depletion
