#include "mines/mine_closure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "mines/mine_profile.h"

namespace depletion {
namespace {

// A mine of this size (rate 10) started in step start, ending in step end,
// still holding remaining; tag tells it apart.
Mine mine(double start, double end, double remaining, double size = 100, double tag = 0) {
    Mine m;
    m.start_step = start;
    m.peak_rate = 10;
    m.size = size;
    m.life_end_year = 0;
    m.end_step = end;
    m.remaining = remaining;
    m.initial_size = tag;  // tags the record in these tests
    return m;
}

std::vector<double> tags(const std::vector<Mine>& v) {
    std::vector<double> t;
    for (const Mine& m : v)
        t.push_back(m.initial_size);
    return t;
}

TEST(ShuttingMines, OneSelectedMineIsMovedBack) {
    const std::vector<Mine> mines{mine(1, 20, 50, 100, 1), mine(9, 30, 95, 100, 2),
                                  mine(3, 20, 30, 100, 3)};
    std::ostringstream messages;
    const ClosurePlan s = choose_mines_to_close(mines, 2, 10, 1, messages);
    EXPECT_EQ(messages.str(), "");
    EXPECT_TRUE(s.shut.empty());
    EXPECT_EQ(s.not_shut, 0.0);
    ASSERT_EQ(s.kept.size(), 3u);
    // the ramping mine (start 9) was taken and put back at the end
    EXPECT_EQ(s.kept.back().initial_size, 2);
    EXPECT_EQ(s.held_by_kept_back, 95 + mine_rate(100, 10, 2, 9, 10));
}

TEST(ShuttingMines, YoungestFirstThenMostDepleted) {
    std::ostringstream messages;
    // ramping: tags 1 (start 10) and 2 (start 9); others by remaining 5 < 7 < 9
    const std::vector<Mine> mines{mine(2, 30, 9, 100, 5), mine(9, 30, 80, 100, 2),
                                  mine(1, 30, 5, 100, 3), mine(10, 30, 90, 100, 1),
                                  mine(3, 30, 7, 100, 4)};
    const ClosurePlan s = choose_mines_to_close(mines, 2, 10, 4, messages);
    EXPECT_EQ(tags(s.shut), (std::vector<double>{1, 2, 3}));
    // not selected in sorted order, then the one moved back
    EXPECT_EQ(tags(s.kept), (std::vector<double>{5, 4}));
    EXPECT_EQ(s.not_shut, 0.0);
    EXPECT_EQ(s.held_by_kept_back, 7 + mine_rate(100, 10, 2, 3, 10));
}

TEST(ShuttingMines, AskingTooManyPrintsBothMessages) {
    const std::vector<Mine> mines{mine(1, 20, 50), mine(2, 20, 40)};
    std::ostringstream messages;
    const ClosurePlan s = choose_mines_to_close(mines, 2, 10, 5, messages);
    EXPECT_EQ(messages.str(),
              "too many mines shutting down\nwarning too few mines removed 2 5 2\n");
    EXPECT_EQ(s.not_shut, 3.0);
    EXPECT_EQ(s.shut.size(), 1u);
    EXPECT_EQ(s.kept.size(), 1u);
}

TEST(ShuttingMines, ExhaustedAndEmptyMinesAreNeverSelected) {
    // tag 1 ramping but past its end, tag 2 past its end, tag 3 empty
    const std::vector<Mine> mines{mine(9, 10, 50, 100, 1), mine(1, 9, 20, 100, 2),
                                  mine(1, 30, 0, 100, 3), mine(1, 30, -1, 100, 4)};
    std::ostringstream messages;
    const ClosurePlan s = choose_mines_to_close(mines, 2, 10, 2, messages);
    EXPECT_EQ(messages.str(), "warning too few mines removed 0 2 4\n");
    EXPECT_TRUE(s.shut.empty());
    EXPECT_EQ(s.held_by_kept_back, 0.0);
    EXPECT_EQ(s.not_shut, 2.0);
    EXPECT_EQ(s.kept.size(), 4u);
}

TEST(ShuttingMines, EqualKeysKeepTheirOrder) {
    std::ostringstream messages;
    // equal start times: the walk from the back takes the later record first
    const std::vector<Mine> ramping{mine(9, 30, 50, 100, 1), mine(9, 30, 50, 100, 2),
                                    mine(9, 30, 50, 100, 3)};
    EXPECT_EQ(tags(choose_mines_to_close(ramping, 2, 10, 3, messages).shut),
              (std::vector<double>{3, 2}));
    // equal remaining: the walk from the front takes the earlier record first
    const std::vector<Mine> old{mine(1, 30, 50, 100, 1), mine(1, 30, 50, 100, 2),
                                mine(1, 30, 50, 100, 3)};
    EXPECT_EQ(tags(choose_mines_to_close(old, 2, 10, 3, messages).shut),
              (std::vector<double>{3, 2}));
    EXPECT_EQ(tags(choose_mines_to_close(old, 2, 10, 3, messages).kept), (std::vector<double>{1}));
}

TEST(ShuttingMines, NotANumberSortsFirst) {
    std::ostringstream messages;
    const std::vector<Mine> mines{mine(1, 30, 5, 100, 1), mine(2, 30, NAN, 100, 2),
                                  mine(3, 30, 3, 100, 3)};
    const ClosurePlan s = choose_mines_to_close(mines, 2, 10, 1, messages);
    EXPECT_EQ(tags(s.kept), (std::vector<double>{2, 1, 3}));
}

TEST(ShuttingMines, UpgradedMineHeldItsUpgradedOutput) {
    std::ostringstream messages;
    Mine m = mine(9, 30, 60);
    m.upgraded_at_age = 2;
    m.held_at_upgrade = 70;
    m.upgrade_age = 2;
    const ClosurePlan s = choose_mines_to_close({m}, 2, 10, 1, messages);
    EXPECT_EQ(s.held_by_kept_back, 60 + upgraded_mine_rate(100, 70, 10, 2, 9, 10, 2, messages));
}

TEST(HowManyMinesToRemove, CountsSizesUntilTheExcessIsCovered) {
    // ramping from the youngest: sizes 30 (start 10), 20 (start 9); then by remaining
    const std::vector<Mine> mines{mine(1, 30, 8, 40), mine(9, 30, 50, 20), mine(2, 30, 3, 50),
                                  mine(10, 30, 90, 30), mine(3, 30, 9, 60)};
    struct row {
        double excess, count;
    };
    for (const row& r : {row{29.9, 1},                // 30 covers it
                         row{30, 2},                  // 30 is not > 30
                         row{60, 3},                  // 30 + 20 + 50 (remaining 3)
                         row{99, 3},                  // the tipping mine counts
                         row{100, 4},                 // + 40 (remaining 8)
                         row{139, 4}, row{140, 4},    // five would be all of them
                         row{1000, 4}, row{0, 1}}) {  // any mine covers no excess
        EXPECT_EQ(mines_to_close(mines, 2, 10, r.excess), r.count) << r.excess;
    }
}

TEST(HowManyMinesToRemove, OnlyQualifyingMinesCount) {
    // k qualifying mines whose sizes never reach the excess: k when some do
    // not qualify, k - 1 when they are the whole list
    const std::vector<Mine> some{mine(1, 30, 8, 10), mine(1, 9, 8, 10), mine(1, 30, 0, 10),
                                 mine(9, 10, 5, 10), mine(1, 30, 2, 10)};
    EXPECT_EQ(mines_to_close(some, 2, 10, 1000), 2.0);
    const std::vector<Mine> all{mine(1, 30, 8, 10), mine(1, 30, 2, 10), mine(9, 30, 9, 10)};
    EXPECT_EQ(mines_to_close(all, 2, 10, 1000), 2.0);
    EXPECT_EQ(mines_to_close({mine(1, 30, 8, 10)}, 2, 10, 1000), 0.0);
}

}  // namespace
}  // namespace depletion
