#include "fields/well_runs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

#include "fields/well_shut_in.h"
#include "tests/fields/test_wells.h"

namespace depletion {
namespace {

TEST(WellRuns, NeighboursHoldingTheSameBitsShareARun) {
    WellRuns l;
    l.push_back(well(1), 3);
    l.push_back(well(1));
    l.push_back(well(2), 2);
    l.push_back(well(1));
    l.push_back(well(1), 0);  // nothing
    EXPECT_EQ(l.size(), 7u);
    ASSERT_EQ(l.runs.size(), 3u);
    EXPECT_EQ(l.runs[0].count, 4u);
    EXPECT_EQ(start_times(l), (std::vector<double>{1, 1, 1, 1, 2, 2, 1}));

    // equal as numbers is not enough: +0 and -0 stay apart, so every well
    // keeps its own bits; not-a-number wells of the same bits go together
    WellRuns z{well(1, 0.0), well(1, -0.0)};
    EXPECT_EQ(z.runs.size(), 2u);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    WellRuns n{well(1, nan), well(1, nan)};
    EXPECT_EQ(n.runs.size(), 1u);
    EXPECT_TRUE(std::signbit(expand(z)[1].remaining));
}

TEST(WellRuns, TruncateAndAppendSplitRuns) {
    WellRuns l;
    l.push_back(well(1), 3);
    l.push_back(well(2), 4);
    l.push_back(well(3), 2);
    WellRuns part;
    part.append(l, 2, 8);  // one of the first run, all of the second, one of the third
    EXPECT_EQ(start_times(part), (std::vector<double>{1, 2, 2, 2, 2, 3}));
    part.append(l, 0, 0);
    EXPECT_EQ(part.size(), 6u);

    l.truncate(5);
    EXPECT_EQ(start_times(l), (std::vector<double>{1, 1, 1, 2, 2}));
    l.truncate(3);
    EXPECT_EQ(l.runs.size(), 1u);
    l.truncate(9);  // longer than the list: nothing changes
    EXPECT_EQ(l.size(), 3u);
    l.truncate(0);
    EXPECT_TRUE(l.empty());
    EXPECT_TRUE(l.runs.empty());
}

TEST(WellRuns, ShutInSplitsARunAtTheRequest) {
    // the sort over runs gives the order of the sort over wells: a run's
    // wells are equal and contiguous, and equal shares keep list order
    WellRuns l;
    l.push_back(well(1, 6.0), 2);
    l.push_back(well(2, 2.0), 3);
    l.push_back(well(3, 6.0), 1);
    l.push_back(well(4, 4.0), 2);
    std::ostringstream messages;
    const ShutInPlan p = choose_wells_to_shut(l, 4.0, messages);
    EXPECT_EQ(messages.str(), "");
    EXPECT_EQ(start_times(p.shut), (std::vector<double>{2, 2, 2, 4}));
    EXPECT_EQ(start_times(p.kept), (std::vector<double>{4, 1, 1, 3}));
    EXPECT_EQ(p.not_placed, 0.0);
    EXPECT_EQ(start_times(l), (std::vector<double>{1, 1, 2, 2, 2, 3, 4, 4}));
}

}  // namespace
}  // namespace depletion
