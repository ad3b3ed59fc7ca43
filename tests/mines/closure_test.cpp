#include "mines/closure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mines/mineprofile.h"

namespace depletion {
namespace {

const std::vector<double> none;

// A mine of size U (rate 10) started in step s, ending in step e, holding rem.
Mine mine(double s, double e, double rem, double U = 100, double id = 0) {
    Mine m;
    m.starttime = s;
    m.peakrate = 10;
    m.mineURR = U;
    m.lifeend = 0;
    m.endtime = e;
    m.remaining = rem;
    m.initialURR = id;  // tags the record in these tests
    return m;
}

std::vector<double> tags(const std::vector<Mine>& v) {
    std::vector<double> t;
    for (const Mine& m : v)
        t.push_back(m.initialURR);
    return t;
}

TEST(ShuttingMines, OneSelectedMineIsMovedBack) {
    const std::vector<Mine> mines{mine(1, 20, 50, 100, 1), mine(9, 30, 95, 100, 2),
                                  mine(3, 20, 30, 100, 3)};
    testing::internal::CaptureStdout();
    const ClosurePlan s = choose_mines_to_close(mines, 2, 10, 1, none, std::cout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(s.shut.empty());
    EXPECT_EQ(s.unshut, 0.0);
    ASSERT_EQ(s.kept.size(), 3u);
    // the ramping mine (start 9) was taken and put back at the end
    EXPECT_EQ(s.kept.back().initialURR, 2);
    EXPECT_EQ(s.keptreserves, 95 + mine_rate(100, 10, 2, 9, 10, none));
}

TEST(ShuttingMines, YoungestFirstThenMostDepleted) {
    // ramping: tags 1 (start 10) and 2 (start 9); others by remaining 5 < 7 < 9
    const std::vector<Mine> mines{mine(2, 30, 9, 100, 5), mine(9, 30, 80, 100, 2),
                                  mine(1, 30, 5, 100, 3), mine(10, 30, 90, 100, 1),
                                  mine(3, 30, 7, 100, 4)};
    const ClosurePlan s = choose_mines_to_close(mines, 2, 10, 4, none, std::cout);
    EXPECT_EQ(tags(s.shut), (std::vector<double>{1, 2, 3}));
    // not selected in sorted order, then the one moved back
    EXPECT_EQ(tags(s.kept), (std::vector<double>{5, 4}));
    EXPECT_EQ(s.unshut, 0.0);
    EXPECT_EQ(s.keptreserves, 7 + mine_rate(100, 10, 2, 3, 10, none));
}

TEST(ShuttingMines, AskingTooManyPrintsBothMessages) {
    const std::vector<Mine> mines{mine(1, 20, 50), mine(2, 20, 40)};
    testing::internal::CaptureStdout();
    const ClosurePlan s = choose_mines_to_close(mines, 2, 10, 5, none, std::cout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "too many mines shutting down\nwarning too few mines removed 2 5 2\n");
    EXPECT_EQ(s.unshut, 3.0);
    EXPECT_EQ(s.shut.size(), 1u);
    EXPECT_EQ(s.kept.size(), 1u);
}

TEST(ShuttingMines, ExhaustedAndEmptyMinesAreNeverSelected) {
    // tag 1 ramping but past its end, tag 2 past its end, tag 3 empty
    const std::vector<Mine> mines{mine(9, 10, 50, 100, 1), mine(1, 9, 20, 100, 2),
                                  mine(1, 30, 0, 100, 3), mine(1, 30, -1, 100, 4)};
    testing::internal::CaptureStdout();
    const ClosurePlan s = choose_mines_to_close(mines, 2, 10, 2, none, std::cout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "warning too few mines removed 0 2 4\n");
    EXPECT_TRUE(s.shut.empty());
    EXPECT_EQ(s.keptreserves, 0.0);
    EXPECT_EQ(s.unshut, 2.0);
    EXPECT_EQ(s.kept.size(), 4u);
}

TEST(ShuttingMines, EqualKeysKeepTheirOrder) {
    // equal start times: the walk from the back takes the later record first
    const std::vector<Mine> ramping{mine(9, 30, 50, 100, 1), mine(9, 30, 50, 100, 2),
                                    mine(9, 30, 50, 100, 3)};
    EXPECT_EQ(tags(choose_mines_to_close(ramping, 2, 10, 3, none, std::cout).shut),
              (std::vector<double>{3, 2}));
    // equal remaining: the walk from the front takes the earlier record first
    const std::vector<Mine> old{mine(1, 30, 50, 100, 1), mine(1, 30, 50, 100, 2),
                                mine(1, 30, 50, 100, 3)};
    EXPECT_EQ(tags(choose_mines_to_close(old, 2, 10, 3, none, std::cout).shut),
              (std::vector<double>{3, 2}));
    EXPECT_EQ(tags(choose_mines_to_close(old, 2, 10, 3, none, std::cout).kept),
              (std::vector<double>{1}));
}

TEST(ShuttingMines, NotANumberSortsFirst) {
    const std::vector<Mine> mines{mine(1, 30, 5, 100, 1), mine(2, 30, NAN, 100, 2),
                                  mine(3, 30, 3, 100, 3)};
    const ClosurePlan s = choose_mines_to_close(mines, 2, 10, 1, none, std::cout);
    EXPECT_EQ(tags(s.kept), (std::vector<double>{2, 1, 3}));
}

TEST(ShuttingMines, UpgradedMineHeldItsUpgradedOutput) {
    Mine m = mine(9, 30, 60);
    m.upgraded = 2;
    m.upgradeURR = 70;
    m.upgradeage = 2;
    const ClosurePlan s = choose_mines_to_close({m}, 2, 10, 1, none, std::cout);
    EXPECT_EQ(s.keptreserves, 60 + upgraded_mine_rate(100, 70, 10, 2, 9, 10, none, 2, std::cout));
}

TEST(HowManyMinesToRemove, CountsSizesUntilTheExcessIsCovered) {
    // ramping from the youngest: sizes 30 (start 10), 20 (start 9); then by remaining
    const std::vector<Mine> mines{mine(1, 30, 8, 40), mine(9, 30, 50, 20), mine(2, 30, 3, 50),
                                  mine(10, 30, 90, 30), mine(3, 30, 9, 60)};
    EXPECT_EQ(mines_to_close(mines, 2, 10, 29.9, none), 1.0);
    EXPECT_EQ(mines_to_close(mines, 2, 10, 30, none), 2.0);  // 30 is not > 30
    EXPECT_EQ(mines_to_close(mines, 2, 10, 60, none),
              3.0);                                           // 30 + 20 + 50 (remaining 3)
    EXPECT_EQ(mines_to_close(mines, 2, 10, 99, none), 3.0);   // the tipping mine counts
    EXPECT_EQ(mines_to_close(mines, 2, 10, 100, none), 4.0);  // + 40 (remaining 8)
    EXPECT_EQ(mines_to_close(mines, 2, 10, 139, none), 4.0);
    EXPECT_EQ(mines_to_close(mines, 2, 10, 140, none),
              4.0);  // five would be all of them
    EXPECT_EQ(mines_to_close(mines, 2, 10, 1000, none), 4.0);
    EXPECT_EQ(mines_to_close(mines, 2, 10, 0, none), 1.0);
}

TEST(HowManyMinesToRemove, OnlyQualifyingMinesCount) {
    // k qualifying mines whose sizes never reach the excess: k when some do
    // not qualify, k - 1 when they are the whole list
    const std::vector<Mine> some{mine(1, 30, 8, 10), mine(1, 9, 8, 10), mine(1, 30, 0, 10),
                                 mine(9, 10, 5, 10), mine(1, 30, 2, 10)};
    EXPECT_EQ(mines_to_close(some, 2, 10, 1000, none), 2.0);
    const std::vector<Mine> all{mine(1, 30, 8, 10), mine(1, 30, 2, 10), mine(9, 30, 9, 10)};
    EXPECT_EQ(mines_to_close(all, 2, 10, 1000, none), 2.0);
    EXPECT_EQ(mines_to_close({mine(1, 30, 8, 10)}, 2, 10, 1000, none), 0.0);
}

TEST(MineProduction, FollowsTheUpgradeState) {
    Mine m = mine(3, 30, 60);
    EXPECT_EQ(mine_output(m, 2, 5, none, std::cout), mine_rate(100, 10, 2, 3, 5, none));
    m.upgraded = 0;  // an upgrade in the step before its start still counts
    m.upgradeURR = 100;
    EXPECT_EQ(mine_output(m, 2, 5, none, std::cout),
              upgraded_mine_rate(100, 100, 10, 2, 3, 5, none, 0, std::cout));
}

}  // namespace
}  // namespace depletion
