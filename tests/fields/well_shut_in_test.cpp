/*
 * Checks how choose_wells_to_shut splits a list of wells into shut and kept for a requested
 * number. The tests build a WellRuns list, pass a string stream for the warning text and read both
 * halves back with start_times, so a start time serves as a well's label. The order counts as much
 * as the membership: both halves come out by rising share left, except when the request exceeds
 * the list.
 */
#include "fields/well_shut_in.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fields/test_wells.h"

namespace depletion {
namespace {

TEST(ShutIn, SharesNotAmounts) {
    // 4 of 40 left is a smaller share than 2 of 10
    const WellRuns wells{well(1, 2, 10), well(2, 4, 40)};
    std::ostringstream messages;
    const ShutInPlan p = choose_wells_to_shut(wells, 1.0, messages);
    EXPECT_EQ(start_times(p.shut), (std::vector<double>{2}));
    EXPECT_EQ(start_times(p.kept), (std::vector<double>{1}));
}

struct ShutInCase {
    const char* name;
    double requested;
    std::vector<double> shut;
    std::vector<double> kept;
    double not_placed;
};

class ShutInCount : public testing::TestWithParam<ShutInCase> {};

// The smallest amount left, 1, belongs to label 2, then come 3, 5 and 9, which gives 2, 4, 1, 3.
// kept follows that order even for a request of 0, so the list is sorted before it is cut.
TEST_P(ShutInCount, SmallestSharesGoFirst) {
    const WellRuns wells{well(1, 5), well(2, 1), well(3, 9), well(4, 3)};
    const ShutInCase& c = GetParam();
    std::ostringstream messages;
    const ShutInPlan p = choose_wells_to_shut(wells, c.requested, messages);
    EXPECT_EQ(messages.str(), "");
    EXPECT_EQ(start_times(p.shut), c.shut);
    EXPECT_EQ(start_times(p.kept), c.kept);
    EXPECT_EQ(p.not_placed, c.not_placed);
    EXPECT_EQ(start_times(wells), (std::vector<double>{1, 2, 3, 4}));  // caller's list unchanged
}

INSTANTIATE_TEST_SUITE_P(Counts, ShutInCount,
                         testing::Values(ShutInCase{"none", 0, {}, {2, 4, 1, 3}, 0},
                                         ShutInCase{"one", 1, {2}, {4, 1, 3}, 0},
                                         ShutInCase{"two", 2, {2, 4}, {1, 3}, 0},
                                         ShutInCase{"all", 4, {2, 4, 1, 3}, {}, 0}),
                         [](const testing::TestParamInfo<ShutInCase>& case_info) {
                             // googletest makes the test's name from this, so each case name must
                             // be unique and hold only letters, digits and underscores.
                             return std::string(case_info.param.name);
                         });

TEST(ShutIn, TooManyShutsAllInGivenOrder) {
    const WellRuns wells{well(1, 5), well(2, 1), well(3, 9)};
    std::ostringstream messages;
    // With 5 asked of 3, the message gives the count and then the request, and not_placed is 5 - 3
    // = 2. The wells go out unsorted; by share the order would be 2, 1, 3.
    const ShutInPlan p = choose_wells_to_shut(wells, 5.0, messages);
    EXPECT_EQ(messages.str(), "you want to shut too many wells 3 5\n");
    EXPECT_EQ(start_times(p.shut), (std::vector<double>{1, 2, 3}));
    EXPECT_TRUE(p.kept.empty());
    EXPECT_EQ(p.not_placed, 2.0);
}

TEST(ShutIn, EmptyList) {
    std::ostringstream messages;
    const ShutInPlan p0 = choose_wells_to_shut({}, 0.0, messages);
    EXPECT_EQ(messages.str(), "");
    EXPECT_TRUE(p0.shut.empty());
    EXPECT_TRUE(p0.kept.empty());
    EXPECT_EQ(p0.not_placed, 0.0);

    std::ostringstream more_messages;
    const ShutInPlan p1 = choose_wells_to_shut({}, 1.0, more_messages);
    EXPECT_EQ(more_messages.str(), "you want to shut too many wells 0 1\n");
    EXPECT_EQ(p1.not_placed, 1.0);
}

TEST(ShutIn, FractionalRequestPrintsInDefaultFormat) {
    std::ostringstream messages;
    choose_wells_to_shut({well(1, 1)}, 2.5, messages);
    EXPECT_EQ(messages.str(), "you want to shut too many wells 1 2.5\n");
}

TEST(ShutIn, EqualSharesKeepListOrder) {
    // 2/10 == 1/5 == 4/20: ties stay in the order they were given
    const WellRuns wells{well(1, 2, 10), well(2, 9), well(3, 1, 5), well(4, 4, 20), well(5, 0.5)};
    std::ostringstream messages;
    const ShutInPlan p = choose_wells_to_shut(wells, 2.0, messages);
    EXPECT_EQ(messages.str(), "");
    // Label 5 has the smallest share, and the one place left goes to the first of the three tied
    // wells, so the cut falls inside the tie.
    EXPECT_EQ(start_times(p.shut), (std::vector<double>{5, 1}));
    EXPECT_EQ(start_times(p.kept), (std::vector<double>{3, 4, 2}));
}

TEST(ShutIn, NotANumberSharesComeFirst) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // a reopened well with nothing left has share 0/0
    const WellRuns wells{well(1, 3), well(2, 0.0, 0.0), well(3, 0.0), well(4, nan), well(5, 1)};
    std::ostringstream messages;
    const ShutInPlan p = choose_wells_to_shut(wells, 3.0, messages);
    EXPECT_EQ(messages.str(), "");
    // The not-a-number shares of labels 2 and 4 go before the real zero of label 3. Plain < is no
    // valid sort order with such values, so they need a fixed place.
    EXPECT_EQ(start_times(p.shut), (std::vector<double>{2, 4, 3}));
    EXPECT_EQ(start_times(p.kept), (std::vector<double>{5, 1}));
}

}  // namespace
}  // namespace depletion
