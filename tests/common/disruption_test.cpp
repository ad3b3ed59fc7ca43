#include "common/disruption.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace depletion {
namespace {

Disruption make(double start, double end, double factor = 0.5) {
    return {start, end, 1.0, factor};
}

TEST(disruption_at, namesOnlyElementsOfTheList) {
    const std::vector<Disruption> list = {make(1990, 1995), make(2000, 2005)};
    EXPECT_EQ(disruption_at(list, 1.0), &list[0]);
    EXPECT_EQ(disruption_at(list, 2.0), &list[1]);
    // A fractional position is cut towards zero after the shift to 0-based.
    EXPECT_EQ(disruption_at(list, 2.9), &list[1]);
    EXPECT_EQ(disruption_at(list, 1.5), &list[0]);
    EXPECT_EQ(disruption_at(list, 0.0), nullptr);
    EXPECT_EQ(disruption_at(list, 3.0), nullptr);
    EXPECT_EQ(disruption_at(list, -1.0), nullptr);
    EXPECT_EQ(disruption_at(list, std::numeric_limits<double>::quiet_NaN()), nullptr);
    EXPECT_EQ(disruption_at({}, 1.0), nullptr);
}

TEST(disruption_level, runsFromOneToTheFactor) {
    const Disruption d = make(2000, 2010, 0.2);
    EXPECT_DOUBLE_EQ(disruption_level(d, 2005), 0.6);
    EXPECT_EQ(disruption_level(d, 2000), 1.0);
    EXPECT_DOUBLE_EQ(disruption_level(d, 2010), 0.2);
    EXPECT_DOUBLE_EQ(disruption_level(make(1990, 1994, 3.0), 1991), 1.5);
    // (factor - level) x (year - start) is formed before the division by the
    // length. Dividing first would give 0.7 exactly.
    EXPECT_EQ(disruption_level(make(2000, 2007, 0.3), 2003), 0.7000000000000001);
}

struct TurnCase {
    std::string name;
    std::vector<Disruption> list;
    bool in_force;
    double position;
    double year;
    DisruptionTurn expected;
};

class TurnDisruptions : public testing::TestWithParam<TurnCase> {};

TEST_P(TurnDisruptions, endsStartsAndTells) {
    const TurnCase& c = GetParam();
    const DisruptionTurn turn = turn_disruptions(c.list, c.in_force, c.position, c.year);
    EXPECT_EQ(turn.in_force, c.expected.in_force);
    EXPECT_EQ(turn.position, c.expected.position);
    EXPECT_EQ(turn.started, c.expected.started);
    EXPECT_EQ(turn.ended, c.expected.ended);
}

const std::vector<Disruption> kTwo = {make(1990, 1995), make(2000, 2005)};

INSTANTIATE_TEST_SUITE_P(
    cases, TurnDisruptions,
    testing::Values(
        TurnCase{"NothingInForceNothingStarts", kTwo, false, 0.0, 1985, {false, 0.0, false, false}},
        TurnCase{"StartsInItsStartYear", kTwo, false, 0.0, 1990, {true, 1.0, true, false}},
        TurnCase{"GoesOnBeforeItsEnd", kTwo, true, 1.0, 1995, {true, 1.0, false, false}},
        // The end year is the last year in force: it ends in the step after.
        TurnCase{"EndsTheYearAfterItsEnd", kTwo, true, 1.0, 1996, {false, 1.0, false, false}},
        TurnCase{"SecondStarts", kTwo, false, 1.0, 2000, {true, 2.0, true, false}},
        // A position that names nothing is never ended by the turn.
        TurnCase{"PositionOutsideTheListStays", kTwo, true, 5.0, 1996, {true, 5.0, false, false}},
        // Two starting in one year: the later one in the list wins.
        TurnCase{"LastStartingWins",
                 {make(2000, 2003), make(2000, 2008)},
                 false,
                 0.0,
                 2000,
                 {true, 2.0, true, false}},
        // One ending last year and the next starting this year: it goes on with the next.
        TurnCase{"EndsAndNextStarts",
                 {make(1990, 1999), make(2000, 2005)},
                 true,
                 1.0,
                 2000,
                 {true, 2.0, true, false}},
        // A senseless one (end before start) ends the moment it starts.
        TurnCase{
            "StartsAndEndsAtOnce", {make(2000, 1999)}, false, 0.0, 2000, {true, 1.0, true, true}}),
    [](const testing::TestParamInfo<TurnCase>& case_info) { return case_info.param.name; });

}  // namespace
}  // namespace depletion
