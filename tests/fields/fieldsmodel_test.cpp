/*
 * Checks how step_field_resource finds, drills and ends the fields of a resource, one yearly step
 * per call. resource() supplies the inputs and step() runs one call and returns what it printed.
 * The FieldResource passed by reference carries the fields, the discovery level and the production
 * lists from call to call. A step s works on the year s - 1, so step 2001 finds a field with
 * discyear 2000. Several tests overwrite that state between calls to reach a case directly. Many
 * doubles are compared exactly, so reordering the arithmetic of an expected value can change its
 * last bit and fail the test.
 */
#include "fields/fieldsmodel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace depletion {
namespace {

// Four fields holding 1000 in all, 100 wells, wells following the
// reference curve scaled by their size (life 20 years).
FieldResource resource(int resstart = 2000) {
    // The limits are off by default: a negative capacity disables the capacity test, maxwellURR is
    // too large to cap a well, and endyear -1 is never reached. Tests that need a limit set it
    // themselves.
    FieldResource r;
    r.resstart = resstart;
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

// Cumulative size law: the amount held by the first share x of the fields, 0 at x = 0 and 1000 at
// x = 1. A single field is the difference of two values; the first of four holds sizelaw(0.25) -
// sizelaw(0), about 135.9. The constants 1000 and 2 repeat resourceURR and sizeshape of resource()
// and must change with them.
double sizelaw(double x) {
    return 1000.0 * (1.0 - std::exp(-2.0 * std::pow(x, 2))) / (1.0 - std::exp(-2.0));
}

// Captures stdout around the call because the model is handed std::cout, so a test can compare the
// messages as a string; an empty string means nothing was printed. The shutoff percentage 0.1 and
// the growth 0.25 are fixed here, and tests that need others call step_field_resource directly.
std::string step(FieldResource& r, int s, int timedelay = 0, const std::vector<Disruption>& d = {},
                 double discgrowth = 0.0) {
    testing::internal::CaptureStdout();
    step_field_resource(r, s, timedelay, 0.1, d, 0.25, discgrowth, std::cout);
    return testing::internal::GetCapturedStdout();
}

TEST(FieldsModel, FirstCallFindsAndStepsOneField) {
    FieldResource r = resource();
    EXPECT_EQ(step(r, 2001), "");
    ASSERT_EQ(r.fields.size(), 1u);
    const Field& f = r.fields[0];
    EXPECT_EQ(f.discyear, 2000);
    EXPECT_EQ(f.fieldURR, sizelaw(0.25) - sizelaw(0.0));
    // The field gets wells in proportion to its share of the resource, rounded up: 135.9 / 1000 x
    // 100 = 13.59 gives 14.
    EXPECT_EQ(f.maxwells, std::ceil(f.fieldURR / 1000.0 * 100.0));
    EXPECT_EQ(f.maxwells, 14.0);
    EXPECT_EQ(f.newscale, 13.0 / 10.0);
    EXPECT_EQ(f.oldscale, f.newscale);
    EXPECT_EQ(f.disrupted, 0);
    EXPECT_EQ(f.undisrupted, 1);
    EXPECT_EQ(f.drilled, 1);
    ASSERT_EQ(f.wellsonline.size(), 1u);
    EXPECT_EQ(expand(f.wellsonline)[0].starttime, 2000.0);
    EXPECT_EQ(r.yearprod, f.prodthisyear);
    EXPECT_GT(r.yearprod, 0.0);
    EXPECT_EQ(r.resourceprod, std::vector<double>{r.yearprod});
    EXPECT_EQ(r.cumulative, r.yearprod);
    EXPECT_EQ(r.resourceproj[0], r.yearprod);
    // discovery starts at the depletion rate and moves on at once
    const double fr = r.yearprod / 1000.0;
    const double s = std::sqrt(1.0 + fr / std::pow(fr / 4.0, 2));
    EXPECT_EQ(r.discovery, s * fr);
    EXPECT_EQ(r.fieldsbefore, 1.0);
    EXPECT_EQ(r.fieldsfound, std::min(std::ceil(s * fr), 4.0));
    EXPECT_TRUE(r.producing);
    EXPECT_FALSE(r.alldiscovered);
}

TEST(FieldsModel, SizeLaw) {
    FieldResource r = resource();
    // Four fields are declared found before the first step, so that one call creates them all and
    // the whole size law can be checked.
    r.fieldsfound = 4.0;
    step(r, 2001);
    ASSERT_EQ(r.fields.size(), 4u);
    // Shares rounded to three digits, as a check that does not depend on sizelaw() itself; hence
    // the wide tolerance.
    const double share[] = {0.136, 0.319, 0.326, 0.219};
    double total = 0.0;
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(r.fields[j].fieldURR, sizelaw((j + 1) / 4.0) - sizelaw(j / 4.0)) << j;
        EXPECT_NEAR(r.fields[j].fieldURR / 1000.0, share[j], 0.0015) << j;
        total += r.fields[j].fieldURR;
    }
    EXPECT_NEAR(total, 1000.0, 1e-9);
}

TEST(FieldsModel, OneFieldHoldsEverything) {
    FieldResource r = resource();
    // With one field the size law is taken from 0 to 1, so the field holds the whole resource.
    r.numberfields = 1.0;
    step(r, 2001);
    EXPECT_NEAR(r.fields[0].fieldURR, 1000.0, 1e-9);
}

TEST(FieldsModel, WellShareRaisedToTheLargestWell) {
    FieldResource r = resource();
    const double urr1 = sizelaw(0.25);
    r.maxwellURR = urr1 / 29.9;  // needs 30 wells, the share gives 14
    EXPECT_EQ(step(r, 2001),
              "I have had to change the number of wells by, 14 30 Maximwells too low or "
              "numberwells too low\n");
    EXPECT_EQ(r.fields[0].maxwells, 30.0);
    EXPECT_EQ(r.fields[0].newscale, 29.0 / 10.0);
    // the first well is capped at maxwellURR
    EXPECT_EQ(expand(r.fields[0].wellsonline)[0].wellURR, r.maxwellURR);

    FieldResource q = resource();
    // 13.9 rounds up to 14, the number the share already gives, so nothing is raised.
    q.maxwellURR = urr1 / 13.9;  // 13.9 < 14: no message
    EXPECT_EQ(step(q, 2001), "");
    EXPECT_EQ(q.fields[0].maxwells, 14.0);
}

// A disruption and whether a field found in 2000 is expected to start disrupted.
struct discase {
    Disruption d;
    int disrupted;
};

class DiscoveryInDisruption : public testing::TestWithParam<discase> {};

TEST_P(DiscoveryInDisruption, StartsDisrupted) {
    const discase& c = GetParam();
    FieldResource r = resource();
    // a large discgrowth shows which discovery rule applied
    step(r, 2001, 0, {c.d}, 5.0);
    const Field& f = r.fields[0];
    EXPECT_EQ(f.drilled, 1);  // the first well is drilled all the same
    const double fr = r.yearprod / 1000.0;
    const double s = std::sqrt(1.0 + fr / std::pow(fr / 4.0, 2));
    // The two branches differ in discgrowth: a field that starts disrupted leaves it out, while an
    // undisrupted one adds 5 to s.
    if (c.disrupted != 0) {
        EXPECT_EQ(f.disrupted, 1);
        EXPECT_EQ(f.undisrupted, 0);
        EXPECT_EQ(f.wellsatdisr, 1.0);
        EXPECT_EQ(f.disrindex, 1.0);
        EXPECT_EQ(r.discovery, s * fr);
        EXPECT_EQ(r.fieldsfound, std::min(std::ceil(s * fr), 4.0));
    } else {
        EXPECT_EQ(f.disrupted, 0);
        EXPECT_EQ(f.undisrupted, 1);
        EXPECT_EQ(f.disrindex, 0.0);
        EXPECT_EQ(r.discovery, (s + 5.0) * fr);
    }
}

// The start year counts as disrupted for a newly found field and the end year does not.
INSTANTIATE_TEST_SUITE_P(Years, DiscoveryInDisruption,
                         testing::Values(discase{{1999, 2005, 1.0, 0.5}, 1},
                                         discase{{2000, 2005, 1.0, 0.5}, 1},  // starts this year
                                         discase{{1995, 2000, 1.0, 0.5}, 0},  // ended this year
                                         discase{{2001, 2005, 1.0, 0.5}, 0}));

TEST(FieldsModel, FieldFoundInDisruptionRampsFromOne) {
    FieldResource r = resource();
    const std::vector<Disruption> d{{1999, 2005, 1.0, 0.5}};
    step(r, 2001, 0, d);
    const Field& f = r.fields[0];
    // level in 2000: 1 - 0.5 / 6; ceil(level x 1) = 1
    EXPECT_EQ(f.wellstarget, 1.0);
    EXPECT_EQ(f.wellsgrowth, 1.0);
}

TEST(FieldsModel, AllKnownFieldsFinishedFindsTheRest) {
    FieldResource r = resource();
    r.numberfields = 3.0;
    step(r, 2001);
    ASSERT_EQ(r.fieldsfound, 1.0);
    // Ends the only known field by hand while two of the three are still to be found.
    r.fields[0].active = 0;
    step(r, 2002);
    EXPECT_EQ(r.yearprod, 0.0);
    // The count jumps to all three fields at once, but the fields themselves are only created in
    // the next step, so the list still holds one entry. producing has to stay true, or a caller
    // looping on it would stop before they are drilled.
    EXPECT_EQ(r.fieldsfound, 3.0);
    EXPECT_TRUE(r.alldiscovered);
    EXPECT_TRUE(r.producing);
    EXPECT_EQ(r.fields.size(), 1u);
    const double discovery = r.discovery;

    step(r, 2003);
    ASSERT_EQ(r.fields.size(), 3u);
    EXPECT_EQ(r.fields[1].discyear, 2002);
    EXPECT_EQ(r.fields[2].drilled, 1);
    EXPECT_EQ(r.yearprod, r.fields[1].prodthisyear + r.fields[2].prodthisyear);
    EXPECT_EQ(r.discovery, discovery);  // no longer moves
    EXPECT_EQ(r.fields[0].drilled, 1);  // the finished field was skipped

    // Now no field is active and none is left to find, which ends the resource. The step still
    // adds its entry to resourceprod, the fourth for four calls.
    for (Field& f : r.fields)
        f.active = 0;
    step(r, 2004);
    EXPECT_FALSE(r.producing);
    EXPECT_EQ(r.resourceprod.size(), 4u);
}

TEST(FieldsModel, EndYearEndsTheResource) {
    // the value of step s sits at index s - resstart - 1
    FieldResource r = resource(1998);
    r.endyear = 2000;
    EXPECT_EQ(step(r, 1999), "");
    EXPECT_TRUE(r.producing);
    EXPECT_EQ(step(r, 2000), "2000 2000 2\n");
    EXPECT_FALSE(r.producing);
    // zeroing starts past the last entry: nothing changes
    EXPECT_GT(r.resourceprod[1], 0.0);
    EXPECT_EQ(r.resourceprod[1], r.yearprod);
}

TEST(FieldsModel, EndYearZeroesFromItsIndex) {
    // a first call already in the base year (step = resstart) puts the
    // index of the zeroing on the last entry
    FieldResource r = resource(2000);
    // Zeroing begins at index step - resstart. Here that is 2001 - 2000 = 1, the last entry; in
    // the test above it is 2000 - 1998 = 2, one past the end.
    r.endyear = 2001;
    step(r, 2000);
    EXPECT_EQ(step(r, 2001), "2001 2001 2\n");
    EXPECT_GT(r.resourceprod[0], 0.0);
    EXPECT_EQ(r.resourceprod[1], 0.0);
    // Only the list entry is zeroed; yearprod keeps the value of the step.
    EXPECT_GT(r.yearprod, 0.0);
}

TEST(FieldsModel, TimedelayWaitsBeforeTheFirstWell) {
    // base year 2000 with a delay of 2: first called in 2002 (step 2003),
    // the field found then produces from 2004 on
    FieldResource r = resource(2000);
    step(r, 2003, 2);
    ASSERT_EQ(r.fields.size(), 1u);
    EXPECT_EQ(r.fields[0].discyear, 2002);
    // The field is known but waits two years after its discovery, so no well is drilled in 2002 or
    // 2003. The resource must count as producing meanwhile, although its production is zero.
    EXPECT_EQ(r.fields[0].drilled, 0);
    EXPECT_TRUE(r.producing);
    EXPECT_EQ(r.discovery, 0.0);
    EXPECT_EQ(r.fieldsfound, 1.0);
    step(r, 2004, 2);
    EXPECT_EQ(r.fields[0].drilled, 0);
    EXPECT_TRUE(r.producing);
    EXPECT_TRUE(r.resourceproj.empty());
    step(r, 2005, 2);
    const Field& f = r.fields[0];
    EXPECT_EQ(f.drilled, 1);
    EXPECT_EQ(expand(f.wellsonline)[0].starttime, 2004.0);
    EXPECT_EQ(f.fieldprod[0], f.prodthisyear);
    // 0.625 is the first-year rate of a well of size 100, scaled here to the size of this well.
    // The scaling rounds differently from the model, hence the looser comparison.
    EXPECT_DOUBLE_EQ(f.prodthisyear, 0.625 * expand(f.wellsonline)[0].wellURR / 100.0);
    // The three lists count differently: resourceproj by calendar year from resstart (2004 - 2000
    // = 4), fieldprod from the field's first producing year, and resourceprod by call, with zeros
    // for the two waiting years.
    EXPECT_EQ(r.resourceproj[4], f.prodthisyear);
    EXPECT_EQ(r.resourceprod, (std::vector<double>{0.0, 0.0, f.prodthisyear}));
    EXPECT_GT(r.discovery, 0.0);
}

TEST(FieldsModel, DiscoveryWaitsForTheFirstProduction) {
    // the capacity test turns the first well down: nothing is produced
    FieldResource r = resource();
    r.capacity = 1e-6;
    EXPECT_EQ(step(r, 2001), "");
    EXPECT_EQ(r.yearprod, 0.0);
    // The starting formula divides by the square of fr / 4, which is 0 without production, so
    // discovery stays at 0 until a year with output.
    EXPECT_EQ(r.discovery, 0.0);
    EXPECT_EQ(r.fieldsfound, 1.0);
    EXPECT_EQ(r.fieldsbefore, 1.0);
    EXPECT_TRUE(r.producing);
    EXPECT_EQ(r.fields[0].wellsshut.size(), 1u);
    EXPECT_EQ(r.fields[0].drillall, 1);

    // Lifting the limit lets the shut well reopen, and discovery then starts with the same formula
    // as in an ordinary first year.
    r.capacity = -1.0;
    step(r, 2002);
    ASSERT_GT(r.yearprod, 0.0);
    const double fr = r.yearprod / 1000.0;
    const double s = std::sqrt(1.0 + fr / std::pow(fr / 4.0, 2));
    EXPECT_EQ(r.discovery, s * fr);
    EXPECT_TRUE(r.fields[0].wellsshut.empty());
}

TEST(FieldsModel, RescaleAppliesToKnownFields) {
    FieldResource r = resource();
    step(r, 2001);
    const double before = r.fields[0].newscale;
    r.fieldsfound = 2.0;  // a second field comes in with the new scale
    r.wellsscale = 20.0;
    r.rescale = true;
    step(r, 2002);
    // The former scale is kept in oldscale because cumulative production is converted with the
    // ratio of the two. The field created in this same step has no earlier scale, so both of its
    // values are the new one.
    EXPECT_EQ(r.fields[0].oldscale, before);
    EXPECT_EQ(r.fields[0].newscale, (r.fields[0].maxwells - 1.0) / 20.0);
    EXPECT_EQ(r.fields[1].oldscale, r.fields[1].newscale);
    EXPECT_EQ(r.fields[1].newscale, (r.fields[1].maxwells - 1.0) / 20.0);
}

TEST(FieldsModel, WholeRunProducesTheResource) {
    FieldResource r = resource();
    // The limit of 3000 only keeps a resource that fails to end from looping for ever; the
    // assertion after the loop reports it.
    int s = 2001;
    for (; r.producing && s < 3000; ++s)
        step(r, s);
    ASSERT_FALSE(r.producing);
    EXPECT_TRUE(r.alldiscovered || r.fieldsfound == 4.0);
    EXPECT_EQ(r.fields.size(), 4u);
    double total = 0.0;
    for (double p : r.resourceprod) {
        // Shutting wells subtracts from projections, so rounding may leave a value just below
        // zero.
        EXPECT_GE(p, -1e-9);
        total += p;
    }
    EXPECT_DOUBLE_EQ(total, r.cumulative);
    EXPECT_NEAR(r.cumulative, 1000.0, 1e-6);
    for (const Field& f : r.fields) {
        EXPECT_EQ(f.active, 0);
        EXPECT_EQ(f.drilled, static_cast<int>(f.maxwells));
    }
}

TEST(FieldsModel, RunWithCapacityAndDisruptionStaysInBounds) {
    FieldResource r = resource();
    r.capacity = 30.0;
    const std::vector<Disruption> d{{2010, 2020, 1.0, 0.2}, {2030, 2035, 1.0, 0.0}};
    int s = 2001;
    // One capture spans the whole loop, and its text is dropped because only the bounds matter
    // here.
    testing::internal::CaptureStdout();
    for (; r.producing && s < 2400; ++s)
        step_field_resource(r, s, 0, 0.1, d, 0.1, 0.05, std::cout);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(r.producing);
    for (double p : r.resourceproj)
        EXPECT_LE(p, 30.0 + 1e-9);
    for (double p : r.resourceprod)
        EXPECT_LE(p, 30.0 + 1e-9);
    EXPECT_LE(r.cumulative, 1000.0 + 1e-6);
}

TEST(FieldsModel, BoundStopsTheResource) {
    // shutoffpercent 0: the first well would never end
    FieldResource r = resource();
    testing::internal::CaptureStdout();
    step_field_resource(r, 2001, 0, 0.0, {}, 0.25, 0.0, std::cout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(r.stopreason,
              "a well's life is endless or longer than 10000 years (shutoffpercent 0, or "
              "peakfraction near 0)");
    EXPECT_FALSE(r.producing);
    EXPECT_EQ(r.yearprod, 0.0);
    // The stop comes after the field is created but before the year is recorded, so there is one
    // field and no production entry.
    EXPECT_TRUE(r.resourceprod.empty());
    EXPECT_TRUE(r.resourceproj.empty());
    EXPECT_EQ(r.fields.size(), 1u);
}

TEST(FieldsModel, BoundOnTheWellsOfTheWholeResource) {
    // wells drilled in all fields count: the second field may take the
    // resource to 1e7 wells, not past it
    FieldResource r = resource();
    r.numberfields = 2.0;
    r.fieldsfound = 2.0;
    r.totalwells = 1.2e7;
    step(r, 2001);
    ASSERT_EQ(r.fields.size(), 2u);
    ASSERT_EQ(r.fields[1].drilled, 1);
    // The first field is inactive and no longer stepped, yet its wells still count towards the
    // bound: 9,999,998 plus the one of the second field leaves room for exactly one more.
    r.fields[0].active = 0;
    r.fields[0].drilled = 9'999'998;
    r.fields[1].wellstarget = 2.0;  // the 1e7th well
    step(r, 2002);
    EXPECT_TRUE(r.stopreason.empty()) << r.stopreason;
    EXPECT_EQ(r.fields[1].drilled, 2);
    // A third well here would be number 10,000,001, so the step is refused and drilled stays at 2.
    r.fields[1].wellstarget = 3.0;
    step(r, 2003);
    EXPECT_EQ(r.stopreason, "more than 10000000 wells drilled in one resource");
    EXPECT_FALSE(r.producing);
    EXPECT_EQ(r.fields[1].drilled, 2);
}

TEST(FieldsModel, BoundOnTheFieldsOfAResource) {
    FieldResource r = resource();
    // numberfields is set far above the bound so that it does not cap the count first. The list
    // stays empty because the first field alone is already refused.
    r.numberfields = 2e6;
    r.fieldsfound = kMaxFields + 1.0;
    step(r, 2001);
    EXPECT_EQ(r.stopreason, "more than 100000 fields found in one resource");
    EXPECT_TRUE(r.fields.empty());
    EXPECT_FALSE(r.producing);
}

}  // namespace
}  // namespace depletion

namespace depletion {
namespace {

// A field count that is not a number (inputs that make the discovery level
// NaN) finds no field instead of converting NaN to an int.
TEST(FieldsModel, NotANumberFieldCountFindsNothing) {
    FieldResource r = resource();
    // Comparisons with NaN are false, so a count that starts or ends at NaN gives no field to
    // create.
    r.fieldsbefore = std::nan("");
    r.fieldsfound = std::nan("");
    step(r, 2001);
    EXPECT_TRUE(r.fields.empty());
}

}  // namespace
}  // namespace depletion

namespace depletion {
namespace {

// A field count below every number (negative or infinite inputs) would count
// fields for ever; the bound on the fields of a resource stops it.
TEST(FieldsModel, EndlessFieldCountMeetsTheBound) {
    FieldResource r = resource();
    // Adding 1 to minus infinity gives minus infinity, so counting up from it never reaches
    // fieldsfound. Unlike in the test with too many fields found, the fields are created one by
    // one until the list holds kMaxFields.
    r.fieldsbefore = -std::numeric_limits<double>::infinity();
    r.fieldsfound = 1.0;
    step(r, 2001);
    EXPECT_EQ(r.stopreason, "more than 100000 fields found in one resource");
    EXPECT_EQ(static_cast<double>(r.fields.size()), kMaxFields);
    EXPECT_FALSE(r.producing);
}

}  // namespace
}  // namespace depletion
