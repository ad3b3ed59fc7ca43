/*
 * Checks which wells are picked when a number of them has to be shut in: those with the smallest
 * remaining share of their URR go first, and the rest stay in the plan as kept, in rising order of
 * share. Each test builds a short list by hand, asks for a plan, and compares the start years on
 * both sides, in order. Requests beyond the length of the list, tied shares and 0/0 shares have
 * tests of their own, and the warning text is read back from captured stdout.
 */
#include "fields/shutin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace depletion {
namespace {

// A well identified by its start year, with the given remaining share.
Well well(double id, double remaining, double wellURR = 10.0) {
    return {id, id + 20.0, remaining, wellURR};
}

// Expands the runs into single wells first, so a comparison of ids checks order and count however
// the list is grouped into runs.
std::vector<double> ids(const WellRuns& v) {
    std::vector<double> out;
    for (const Well& w : expand(v))
        out.push_back(w.starttime);
    return out;
}

TEST(ShutIn, Comparator) {
    EXPECT_TRUE(less_remaining_share(well(1, 1), well(2, 2)));
    EXPECT_FALSE(less_remaining_share(well(1, 2), well(2, 2)));
    EXPECT_FALSE(less_remaining_share(well(1, 3), well(2, 2)));
    // shares, not amounts: 4/40 < 2/10
    EXPECT_TRUE(less_remaining_share(well(1, 4, 40), well(2, 2, 10)));
    // NaN compares false both ways, so the comparator alone gives such a well no place;
    // NotANumberSharesComeFirst pins where it goes.
    const Well empty = well(3, 0.0, 0.0);  // 0/0
    EXPECT_FALSE(less_remaining_share(empty, well(2, 2)));
    EXPECT_FALSE(less_remaining_share(well(2, 2), empty));
}

struct shutcase {
    double howmany;
    std::vector<double> shut;
    std::vector<double> kept;
    double unshut;
};

class ShutInCount : public testing::TestWithParam<shutcase> {};

// Shares are 0.5, 0.1, 0.9 and 0.3, which gives the order 2, 4, 1, 3; howmany only moves the cut
// between shut and kept. A request for exactly all 4 is still sorted and prints no warning.
TEST_P(ShutInCount, SmallestSharesGoFirst) {
    const WellRuns wells{well(1, 5), well(2, 1), well(3, 9), well(4, 3)};
    const shutcase& c = GetParam();
    testing::internal::CaptureStdout();
    const ShutInPlan p = choose_wells_to_shut(wells, c.howmany, std::cout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ids(p.shut), c.shut);
    EXPECT_EQ(ids(p.kept), c.kept);
    EXPECT_EQ(p.unshut, c.unshut);
    EXPECT_EQ(ids(wells), (std::vector<double>{1, 2, 3, 4}));  // caller's list unchanged
}

INSTANTIATE_TEST_SUITE_P(Counts, ShutInCount,
                         testing::Values(shutcase{0, {}, {2, 4, 1, 3}, 0},
                                         shutcase{1, {2}, {4, 1, 3}, 0},
                                         shutcase{2, {2, 4}, {1, 3}, 0},
                                         shutcase{4, {2, 4, 1, 3}, {}, 0}));

// Sorting would give 2, 1, 3, so the expected 1, 2, 3 shows that the order is left alone here. The
// excess is reported in unshut: 5 - 3 = 2.
TEST(ShutIn, TooManyShutsAllInGivenOrder) {
    const WellRuns wells{well(1, 5), well(2, 1), well(3, 9)};
    testing::internal::CaptureStdout();
    const ShutInPlan p = choose_wells_to_shut(wells, 5.0, std::cout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "you want to shut too many wells 3 5\n");
    EXPECT_EQ(ids(p.shut), (std::vector<double>{1, 2, 3}));
    EXPECT_TRUE(p.kept.empty());
    EXPECT_EQ(p.unshut, 2.0);
}

TEST(ShutIn, EmptyList) {
    testing::internal::CaptureStdout();
    const ShutInPlan p0 = choose_wells_to_shut({}, 0.0, std::cout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(p0.shut.empty());
    EXPECT_TRUE(p0.kept.empty());
    EXPECT_EQ(p0.unshut, 0.0);

    testing::internal::CaptureStdout();
    const ShutInPlan p1 = choose_wells_to_shut({}, 1.0, std::cout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "you want to shut too many wells 0 1\n");
    EXPECT_EQ(p1.unshut, 1.0);
}

TEST(ShutIn, FractionalRequestPrintsInDefaultFormat) {
    testing::internal::CaptureStdout();
    choose_wells_to_shut({well(1, 1)}, 2.5, std::cout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "you want to shut too many wells 1 2.5\n");
}

// The cut after two wells falls inside the group of ties: 5 (0.05) goes first, then 1, while 3 and
// 4 stay kept ahead of 2 (0.9).
TEST(ShutIn, EqualSharesKeepListOrder) {
    // 2/10 == 1/5 == 4/20: ties stay in the order they were given
    const WellRuns wells{well(1, 2, 10), well(2, 9), well(3, 1, 5), well(4, 4, 20), well(5, 0.5)};
    const ShutInPlan p = choose_wells_to_shut(wells, 2.0, std::cout);
    EXPECT_EQ(ids(p.shut), (std::vector<double>{5, 1}));
    EXPECT_EQ(ids(p.kept), (std::vector<double>{3, 4, 2}));
}

// The NaN wells 2 and 4 go ahead even of well 3, whose share is a true 0, and keep their list
// order between themselves.
TEST(ShutIn, NotANumberSharesComeFirst) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // a reopened well with nothing left has share 0/0
    const WellRuns wells{well(1, 3), well(2, 0.0, 0.0), well(3, 0.0), well(4, nan), well(5, 1)};
    const ShutInPlan p = choose_wells_to_shut(wells, 3.0, std::cout);
    EXPECT_EQ(ids(p.shut), (std::vector<double>{2, 4, 3}));
    EXPECT_EQ(ids(p.kept), (std::vector<double>{5, 1}));
}

}  // namespace
}  // namespace depletion
