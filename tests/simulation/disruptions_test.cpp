/*
 * Tests what check_disruptions prints for a list of disruptions. A disruption whose end is not
 * after its start is called senseless, and an overlap is an end later than the start of the next
 * entry, so touching years pass and an unsorted list is reported.
 */
#include "simulation/disruptions.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace depletion {
namespace {

std::string checked(int number, const std::vector<Disruption>& list) {
    std::ostringstream text;
    check_disruptions(number, list, text);
    return text.str();
}

Disruption make(double start, double end, double factor = 0.5) {
    return {start, end, 1.0, factor};
}

TEST(check_disruptions, reportsSenselessAndOverlappingLists) {
    struct testcase {
        int number;
        std::vector<Disruption> list;
        std::string expected;
    };
    const testcase cases[] = {
        {1, {}, ""},
        {1, {make(1990, 1985)}, "your disruptions make no sense\n"},
        {1, {make(1990, 1990)}, "your disruptions make no sense\n"},
        {1, {make(1990, 1995), make(1995, 2000)}, ""},
        {3,
         {make(1990, 2000), make(1995, 2005)},
         "the disruptions overlap incorrectly 3 2000 1995\n"},
        {2,
         {make(2000, 2005), make(1990, 1995)},
         "the disruptions overlap incorrectly 2 2005 1990\n"},
        // All senseless lines of a list come before its overlap lines.
        {4,
         {make(2000, 1990), make(1980, 1985), make(1984.5, 1984)},
         "your disruptions make no sense\nyour disruptions make no sense\n"
         "the disruptions overlap incorrectly 4 1990 1980\n"
         "the disruptions overlap incorrectly 4 1985 1984.5\n"},
        {7,
         {make(1234567, 1234568), make(1234567.5, 2e6)},
         "the disruptions overlap incorrectly 7 1.23457e+06 1.23457e+06\n"},
    };
    // In the list numbered 4 the first end, 1990, also lies after the third start, 1984.5, but
    // only neighbours are compared, so no line names that pair. In the last list the stream's
    // default six digits print both years alike.
    for (const testcase& c : cases)
        EXPECT_EQ(checked(c.number, c.list), c.expected);
}

}  // namespace
}  // namespace depletion
