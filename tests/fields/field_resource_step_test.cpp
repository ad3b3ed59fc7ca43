#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "fields/field_resource.h"

namespace depletion {
namespace {

// Four fields holding 1000 in all, 100 wells, wells following the
// reference curve scaled by their size (life 20 years).
FieldResource resource(int resstart = 2000) {
    FieldResource r;
    r.base_year = resstart;
    r.declinefraction = 0.5;
    r.peakfraction = 0.1;
    r.rampup = 2.0;
    r.capacity = -1.0;
    r.totalwells = 100.0;
    r.resourceURR = 1000.0;
    r.URRexponent = 0.5;
    r.numberfields = 4.0;
    r.sizeshape = 2.0;
    r.wellsscale = 10.0;
    r.maxwellURR = 1e9;
    r.endyear = -1.0;
    return r;
}

double size_law(double x) {
    return 1000.0 * (1.0 - std::exp(-2.0 * std::pow(x, 2))) / (1.0 - std::exp(-2.0));
}

std::string step(FieldResource& r, int s, int timedelay = 0, const std::vector<Disruption>& d = {},
                 double discgrowth = 0.0) {
    std::ostringstream messages;
    step_field_resource(r, s, timedelay, 0.1, d, 0.25, discgrowth, messages);
    return messages.str();
}

TEST(FieldResourceStep, FirstCallFindsAndStepsOneField) {
    FieldResource r = resource();
    EXPECT_EQ(step(r, 2001), "");
    ASSERT_EQ(r.fields.size(), 1u);
    const Field& f = r.fields[0];
    EXPECT_EQ(f.discovery_year, 2000);
    EXPECT_EQ(f.fieldURR, size_law(0.25) - size_law(0.0));
    EXPECT_EQ(f.maxwells, std::ceil(f.fieldURR / 1000.0 * 100.0));
    EXPECT_EQ(f.maxwells, 14.0);
    EXPECT_EQ(f.drilling_pace, 13.0 / 10.0);
    EXPECT_EQ(f.drilling_pace_before, f.drilling_pace);
    EXPECT_FALSE(f.disrupted);
    EXPECT_EQ(f.wells_drilled, 1);
    ASSERT_EQ(f.wells_online.size(), 1u);
    EXPECT_EQ(expand(f.wells_online)[0].start_time, 2000.0);
    EXPECT_EQ(r.production_this_year, f.production_this_year);
    EXPECT_GT(r.production_this_year, 0.0);
    EXPECT_EQ(r.production, std::vector<double>{r.production_this_year});
    EXPECT_EQ(r.cumulative_production, r.production_this_year);
    EXPECT_EQ(r.projection[0], r.production_this_year);
    // discovery starts at the depletion rate and moves on at once
    const double fr = r.production_this_year / 1000.0;
    const double s = std::sqrt(1.0 + fr / std::pow(fr / 4.0, 2));
    EXPECT_EQ(r.discovery_level, s * fr);
    EXPECT_EQ(r.fields_known_before, 1.0);
    EXPECT_EQ(r.fields_found, std::min(std::ceil(s * fr), 4.0));
    EXPECT_TRUE(r.producing);
    EXPECT_FALSE(r.all_found);
}

TEST(FieldResourceStep, SizeLaw) {
    FieldResource r = resource();
    r.fields_found = 4.0;
    step(r, 2001);
    ASSERT_EQ(r.fields.size(), 4u);
    const double share[] = {0.136, 0.319, 0.326, 0.219};
    double total = 0.0;
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(r.fields[j].fieldURR, size_law((j + 1) / 4.0) - size_law(j / 4.0)) << j;
        EXPECT_NEAR(r.fields[j].fieldURR / 1000.0, share[j], 0.0015) << j;
        total += r.fields[j].fieldURR;
    }
    EXPECT_NEAR(total, 1000.0, 1e-9);
}

TEST(FieldResourceStep, OneFieldHoldsEverything) {
    FieldResource r = resource();
    r.numberfields = 1.0;
    step(r, 2001);
    EXPECT_NEAR(r.fields[0].fieldURR, 1000.0, 1e-9);
}

// A field's wells: its share of totalwells, raised (with a message) to its
// size over maxwellURR when that is not less. The first field holds
// size_law(0.25); its share of the 100 wells is 14.
struct WellShareCase {
    const char* name;
    double wells_for_its_size;  // the first field's size over maxwellURR
    const char* message;
    double maxwells;
};

class WellShare : public testing::TestWithParam<WellShareCase> {};

TEST_P(WellShare, RaisedToTheLargestWell) {
    const WellShareCase& c = GetParam();
    FieldResource r = resource();
    r.maxwellURR = size_law(0.25) / c.wells_for_its_size;
    EXPECT_EQ(step(r, 2001), c.message);
    EXPECT_EQ(r.fields[0].maxwells, c.maxwells);
    EXPECT_EQ(r.fields[0].drilling_pace, (c.maxwells - 1.0) / 10.0);
    // the first well, (1 / maxwells)^0.5 of the field, is capped at maxwellURR
    EXPECT_EQ(expand(r.fields[0].wells_online)[0].size, r.maxwellURR);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WellShare,
    testing::Values(WellShareCase{"shareSuffices", 13.9, "", 14.0},
                    WellShareCase{"raisedTo30", 29.9,
                                  "I have had to change the number of wells by, 14 30 Maximwells "
                                  "too low or numberwells too low\n",
                                  30.0}),
    [](const testing::TestParamInfo<WellShareCase>& case_info) {
        return std::string(case_info.param.name);
    });

struct DiscoveryCase {
    const char* name;
    Disruption d;
    bool disrupted;
};

class DiscoveryInDisruption : public testing::TestWithParam<DiscoveryCase> {};

TEST_P(DiscoveryInDisruption, StartsDisrupted) {
    const DiscoveryCase& c = GetParam();
    FieldResource r = resource();
    // a large discgrowth shows which discovery rule applied
    step(r, 2001, 0, {c.d}, 5.0);
    const Field& f = r.fields[0];
    EXPECT_EQ(f.wells_drilled, 1);  // the first well is drilled all the same
    const double fr = r.production_this_year / 1000.0;
    const double s = std::sqrt(1.0 + fr / std::pow(fr / 4.0, 2));
    if (c.disrupted) {
        EXPECT_TRUE(f.disrupted);
        EXPECT_EQ(f.wells_at_disruption_start, 1.0);
        EXPECT_EQ(f.disruption_index, 1.0);
        EXPECT_EQ(r.discovery_level, s * fr);
        EXPECT_EQ(r.fields_found, std::min(std::ceil(s * fr), 4.0));
    } else {
        EXPECT_FALSE(f.disrupted);
        EXPECT_EQ(f.disruption_index, 0.0);
        EXPECT_EQ(r.discovery_level, (s + 5.0) * fr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Years, DiscoveryInDisruption,
    testing::Values(DiscoveryCase{"inForce", {1999, 2005, 1.0, 0.5}, true},
                    DiscoveryCase{"startsThisYear", {2000, 2005, 1.0, 0.5}, true},
                    DiscoveryCase{"endedThisYear", {1995, 2000, 1.0, 0.5}, false},
                    DiscoveryCase{"startsNextYear", {2001, 2005, 1.0, 0.5}, false}),
    [](const testing::TestParamInfo<DiscoveryCase>& case_info) {
        return std::string(case_info.param.name);
    });

TEST(FieldResourceStep, FieldFoundInDisruptionRampsFromOne) {
    FieldResource r = resource();
    const std::vector<Disruption> d{{1999, 2005, 1.0, 0.5}};
    step(r, 2001, 0, d);
    const Field& f = r.fields[0];
    // level in 2000: 1 - 0.5 / 6; ceil(level x 1) = 1
    EXPECT_EQ(f.wells_target, 1.0);
    EXPECT_EQ(f.unrounded_target, 1.0);
}

TEST(FieldResourceStep, AllKnownFieldsFinishedFindsTheRest) {
    FieldResource r = resource();
    r.numberfields = 3.0;
    step(r, 2001);
    ASSERT_EQ(r.fields_found, 1.0);
    r.fields[0].active = false;
    step(r, 2002);
    EXPECT_EQ(r.production_this_year, 0.0);
    EXPECT_EQ(r.fields_found, 3.0);
    EXPECT_TRUE(r.all_found);
    EXPECT_TRUE(r.producing);
    EXPECT_EQ(r.fields.size(), 1u);
    const double discovery = r.discovery_level;

    step(r, 2003);
    ASSERT_EQ(r.fields.size(), 3u);
    EXPECT_EQ(r.fields[1].discovery_year, 2002);
    EXPECT_EQ(r.fields[2].wells_drilled, 1);
    EXPECT_EQ(r.production_this_year,
              r.fields[1].production_this_year + r.fields[2].production_this_year);
    EXPECT_EQ(r.discovery_level, discovery);  // no longer moves
    EXPECT_EQ(r.fields[0].wells_drilled, 1);  // the finished field was skipped

    for (Field& f : r.fields)
        f.active = false;
    step(r, 2004);
    EXPECT_FALSE(r.producing);
    EXPECT_EQ(r.production.size(), 4u);
}

TEST(FieldResourceStep, EndYearEndsTheResource) {
    // the value of step s sits at index s - resstart - 1
    FieldResource r = resource(1998);
    r.endyear = 2000;
    EXPECT_EQ(step(r, 1999), "");
    EXPECT_TRUE(r.producing);
    EXPECT_EQ(step(r, 2000), "2000 2000 2\n");
    EXPECT_FALSE(r.producing);
    // zeroing starts past the last entry: nothing changes
    EXPECT_GT(r.production[1], 0.0);
    EXPECT_EQ(r.production[1], r.production_this_year);
}

TEST(FieldResourceStep, EndYearZeroesFromItsIndex) {
    // a first call already in the base year (step = resstart) puts the
    // index of the zeroing on the last entry
    FieldResource r = resource(2000);
    r.endyear = 2001;
    step(r, 2000);
    EXPECT_EQ(step(r, 2001), "2001 2001 2\n");
    EXPECT_GT(r.production[0], 0.0);
    EXPECT_EQ(r.production[1], 0.0);
    EXPECT_GT(r.production_this_year, 0.0);
}

TEST(FieldResourceStep, TimedelayWaitsBeforeTheFirstWell) {
    // base year 2000 with a delay of 2: first called in 2002 (step 2003),
    // the field found then produces from 2004 on
    FieldResource r = resource(2000);
    step(r, 2003, 2);
    ASSERT_EQ(r.fields.size(), 1u);
    EXPECT_EQ(r.fields[0].discovery_year, 2002);
    EXPECT_EQ(r.fields[0].wells_drilled, 0);
    EXPECT_TRUE(r.producing);
    EXPECT_EQ(r.discovery_level, 0.0);
    EXPECT_EQ(r.fields_found, 1.0);
    step(r, 2004, 2);
    EXPECT_EQ(r.fields[0].wells_drilled, 0);
    EXPECT_TRUE(r.producing);
    EXPECT_TRUE(r.projection.empty());
    step(r, 2005, 2);
    const Field& f = r.fields[0];
    EXPECT_EQ(f.wells_drilled, 1);
    EXPECT_EQ(expand(f.wells_online)[0].start_time, 2004.0);
    EXPECT_EQ(f.projection[0], f.production_this_year);
    EXPECT_DOUBLE_EQ(f.production_this_year, 0.625 * expand(f.wells_online)[0].size / 100.0);
    EXPECT_EQ(r.projection[4], f.production_this_year);
    EXPECT_EQ(r.production, (std::vector<double>{0.0, 0.0, f.production_this_year}));
    EXPECT_GT(r.discovery_level, 0.0);
}

TEST(FieldResourceStep, DiscoveryWaitsForTheFirstProduction) {
    // the capacity test turns the first well down: nothing is produced
    FieldResource r = resource();
    r.capacity = 1e-6;
    EXPECT_EQ(step(r, 2001), "");
    EXPECT_EQ(r.production_this_year, 0.0);
    EXPECT_EQ(r.discovery_level, 0.0);
    EXPECT_EQ(r.fields_found, 1.0);
    EXPECT_EQ(r.fields_known_before, 1.0);
    EXPECT_TRUE(r.producing);
    EXPECT_EQ(r.fields[0].wells_shut_in.size(), 1u);
    EXPECT_TRUE(r.fields[0].drilling_out);

    r.capacity = -1.0;
    step(r, 2002);
    ASSERT_GT(r.production_this_year, 0.0);
    const double fr = r.production_this_year / 1000.0;
    const double s = std::sqrt(1.0 + fr / std::pow(fr / 4.0, 2));
    EXPECT_EQ(r.discovery_level, s * fr);
    EXPECT_TRUE(r.fields[0].wells_shut_in.empty());
}

// The first producing year can yield more than the whole resource: a well
// whose ramp-up outruns its plateau (peakfraction 200 with rampup 2 gives a
// plateau time below 0) produces peakfraction / (8 rampup) = 12.5 times its
// size in its first year, and a field of one well puts all of itself in that
// well. The discovery level then starts at 1, not at the share 1.7; a
// negative discovery growth shows it in the fields known (from a level of
// 1.7 the step would leave one field known).
TEST(FieldResourceStep, DiscoveryLevelStartsAtMostAtOne) {
    FieldResource r = resource();
    r.totalwells = 1.0;  // the first field gets one well
    r.peakfraction = 200.0;
    step(r, 2001, 0, {}, -3.0);
    ASSERT_EQ(r.fields[0].maxwells, 1.0);
    EXPECT_DOUBLE_EQ(r.production_this_year, 12.5 * r.fields[0].fieldURR);
    const double share = r.production_this_year / 1000.0;
    ASSERT_GT(share, 1.0);
    const double s = std::sqrt(1.0 + share / std::pow(1.0 / 4.0, 2));
    EXPECT_EQ(r.discovery_level, (s - 3.0) * 1.0);
    EXPECT_EQ(r.fields_found, 3.0);
}

TEST(FieldResourceStep, RescaleAppliesToKnownFields) {
    FieldResource r = resource();
    step(r, 2001);
    const double before = r.fields[0].drilling_pace;
    r.fields_found = 2.0;  // a second field comes in with the new scale
    r.wellsscale = 20.0;
    r.wellsscale_changed = true;
    step(r, 2002);
    EXPECT_EQ(r.fields[0].drilling_pace_before, before);
    EXPECT_EQ(r.fields[0].drilling_pace, (r.fields[0].maxwells - 1.0) / 20.0);
    EXPECT_EQ(r.fields[1].drilling_pace_before, r.fields[1].drilling_pace);
    EXPECT_EQ(r.fields[1].drilling_pace, (r.fields[1].maxwells - 1.0) / 20.0);
}

TEST(FieldResourceStep, WholeRunProducesTheResource) {
    FieldResource r = resource();
    int s = 2001;
    for (; r.producing && s < 3000; ++s)
        step(r, s);
    ASSERT_FALSE(r.producing);
    EXPECT_TRUE(r.all_found || r.fields_found == 4.0);
    EXPECT_EQ(r.fields.size(), 4u);
    double total = 0.0;
    for (double p : r.production) {
        EXPECT_GE(p, -1e-9);
        total += p;
    }
    EXPECT_DOUBLE_EQ(total, r.cumulative_production);
    EXPECT_NEAR(r.cumulative_production, 1000.0, 1e-6);
    for (const Field& f : r.fields) {
        EXPECT_FALSE(f.active);
        EXPECT_EQ(f.wells_drilled, static_cast<int>(f.maxwells));
    }
}

TEST(FieldResourceStep, RunWithCapacityAndDisruptionStaysInBounds) {
    FieldResource r = resource();
    r.capacity = 30.0;
    const std::vector<Disruption> d{{2010, 2020, 1.0, 0.2}, {2030, 2035, 1.0, 0.0}};
    int s = 2001;
    std::ostringstream messages;
    for (; r.producing && s < 2400; ++s)
        step_field_resource(r, s, 0, 0.1, d, 0.1, 0.05, messages);
    EXPECT_FALSE(r.producing);
    for (double p : r.projection)
        EXPECT_LE(p, 30.0 + 1e-9);
    for (double p : r.production)
        EXPECT_LE(p, 30.0 + 1e-9);
    EXPECT_LE(r.cumulative_production, 1000.0 + 1e-6);
}

TEST(FieldResourceStep, BoundStopsTheResource) {
    // shutoffpercent 0: the first well would never end
    FieldResource r = resource();
    std::ostringstream messages;
    step_field_resource(r, 2001, 0, 0.0, {}, 0.25, 0.0, messages);
    EXPECT_EQ(messages.str(), "");
    EXPECT_EQ(r.stop_reason,
              "a well's life is endless or longer than 10000 years (shutoffpercent 0, or "
              "peakfraction near 0)");
    EXPECT_FALSE(r.producing);
    EXPECT_EQ(r.production_this_year, 0.0);
    EXPECT_TRUE(r.production.empty());
    EXPECT_TRUE(r.projection.empty());
    EXPECT_EQ(r.fields.size(), 1u);
}

TEST(FieldResourceStep, BoundOnTheWellsOfTheWholeResource) {
    // wells drilled in all fields count: the second field may take the
    // resource to 1e7 wells, not past it
    FieldResource r = resource();
    r.numberfields = 2.0;
    r.fields_found = 2.0;
    r.totalwells = 1.2e7;
    step(r, 2001);
    ASSERT_EQ(r.fields.size(), 2u);
    ASSERT_EQ(r.fields[1].wells_drilled, 1);
    r.fields[0].active = false;
    r.fields[0].wells_drilled = 9'999'998;
    r.fields[1].wells_target = 2.0;  // the 1e7th well
    step(r, 2002);
    EXPECT_TRUE(r.stop_reason.empty()) << r.stop_reason;
    EXPECT_EQ(r.fields[1].wells_drilled, 2);
    r.fields[1].wells_target = 3.0;
    step(r, 2003);
    EXPECT_EQ(r.stop_reason, "more than 10000000 wells drilled in one resource");
    EXPECT_FALSE(r.producing);
    EXPECT_EQ(r.fields[1].wells_drilled, 2);
}

// The count of fields to find, counted in doubles: a count past the bound
// stops the resource before it finds any; a count that is not a number (inputs
// that make the discovery level NaN) finds no field instead of converting NaN
// to an int; a count from below every number (negative or infinite inputs)
// would count fields for ever and meets the bound.
struct FieldCountCase {
    const char* name;
    double known_before;
    double found;
    double fields;  // found by the step
    bool stops;
};

class FieldCount : public testing::TestWithParam<FieldCountCase> {};

TEST_P(FieldCount, BoundedFieldByField) {
    const FieldCountCase& c = GetParam();
    FieldResource r = resource();
    r.numberfields = 2e6;
    r.fields_known_before = c.known_before;
    r.fields_found = c.found;
    step(r, 2001);
    EXPECT_EQ(static_cast<double>(r.fields.size()), c.fields);
    EXPECT_EQ(r.stop_reason, c.stops ? "more than 100000 fields found in one resource" : "");
    EXPECT_EQ(r.producing, !c.stops);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, FieldCount,
    testing::Values(FieldCountCase{"pastTheBound", 0.0, kMaxFields + 1.0, 0.0, true},
                    FieldCountCase{"notANumber", std::nan(""), std::nan(""), 0.0, false},
                    FieldCountCase{"fromMinusInfinity", -std::numeric_limits<double>::infinity(),
                                   1.0, kMaxFields, true}),
    [](const testing::TestParamInfo<FieldCountCase>& case_info) {
        return std::string(case_info.param.name);
    });

}  // namespace
}  // namespace depletion
