// The year loop is tested twice: with scripted resource models, whose calls
// and production are fixed by each test, so that every input the loop hands
// to a model and every value it adds up can be checked exactly; and with the
// real models through run_simulation.

#include "simulation/year_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/projection.h"
#include "simulation/resource_slots.h"
#include "simulation/run_simulation.h"

namespace depletion {
namespace {

// ---------------------------------------------------------------- ScriptedModels

// A scripted field resource: call c produces prod[c - 1]; the last call also
// appends tail to its series and stops the resource.
struct FieldPlan {
    // Must hold at least one value, because the first call reads element 0. A call after the last
    // value makes at() throw, so a loop that goes on stepping a stopped resource fails its test.
    std::vector<double> prod;
    // Production stored beyond the year in which the resource stops; the loop has to read it from
    // the series without calling the model.
    std::vector<double> tail;
    int calls = 0;
};

struct FieldCall {
    double tag;
    int step;
    int timedelay;
    double shutoffpercent;
    double wellgrowth;
    double discgrowth;
    double wellsscale;
    double capacity;
    // Holds the resource's wellsscale_changed flag as it was on entry to the call.
    bool rescale;
    std::size_t disruptions;
};

// A scripted mine resource: its first call writes proj as its projection;
// call `active_calls` stops it. Production is the projection of the step.
struct MinePlan {
    // Values beyond active_calls are what the mine leaves ahead of itself: {10, 20, 30, 40} with 2
    // active calls leaves 30 and 40 to be read after it stops.
    std::vector<double> proj;
    int active_calls = 1;
    int calls = 0;
};

struct MineCall {
    double tag;
    MineStepInputs in;
    int last_projected_year;  // on entry
    double discrate;
    double previous_discrate;
    bool discrate_changed;
    double capacity;
    std::size_t disruptions;
};

// Resources are told apart by their resourceURR.
struct ScriptedModels {
    // The keys are doubles looked up by exact value, which works because the tags are small whole
    // numbers passed through unchanged. A resource without a plan makes at() throw.
    std::map<double, FieldPlan> fields;
    std::map<double, MinePlan> mines;
    std::vector<FieldCall> field_calls;
    std::vector<MineCall> mine_calls;

    // The returned function keeps a pointer to this object, which must therefore outlive it. Call
    // counts stay in the plans, so one ScriptedModels serves one run; a second run would carry on
    // from the old counts.
    FieldStepper field_stepper() {
        return [this](FieldResource& r, int step, int timedelay, double shutoffpercent,
                      const std::vector<Disruption>& d, double wellgrowth, double discgrowth,
                      std::ostream&) {
            // Recorded before the plan touches the resource, so a FieldCall shows what the loop
            // handed over and not what the model made of it.
            field_calls.push_back({r.resourceURR, step, timedelay, shutoffpercent, wellgrowth,
                                   discgrowth, r.wellsscale, r.capacity, r.wellsscale_changed,
                                   d.size()});
            FieldPlan& plan = fields.at(r.resourceURR);
            const int c = ++plan.calls;
            r.production_this_year = plan.prod.at(static_cast<std::size_t>(c - 1));
            r.production.push_back(r.production_this_year);
            // The tail goes in together with the last value. With prod {1, 2, 3} and tail {4, 5}
            // the series has five elements after the third call, and producing is false from then
            // on.
            if (c == static_cast<int>(plan.prod.size())) {
                r.production.insert(r.production.end(), plan.tail.begin(), plan.tail.end());
                r.producing = false;
            }
        };
    }

    MineStepper mine_stepper() {
        return [this](MineResource& m, const MineStepInputs& in, const std::vector<Disruption>& d,
                      std::ostream&) {
            // Taken before the first call overwrites the projection, so last_projected_year is
            // still the value from the set-up on call one.
            mine_calls.push_back({m.resourceURR, in, m.last_projected_year, m.discrate,
                                  m.previous_discrate, m.discrate_changed, m.capacity, d.size()});
            MinePlan& plan = mines.at(m.resourceURR);
            const int c = ++plan.calls;
            // The last year follows from the number of values: base year 1952, a delay of 2 and
            // three values give 1952 + 2 + 3 - 1 = 1956. The mine's result series runs up to that
            // year.
            if (c == 1) {
                m.projection = plan.proj;
                m.last_projected_year =
                    in.base_year + in.timedelay + static_cast<int>(plan.proj.size()) - 1;
            }
            // Steps count from 1 and may be fractional. The cast cuts 1.5 to 1, which reads
            // element 0.
            m.production_this_year =
                projection_at(m.projection, static_cast<long long>(in.step) - 1);
            if (c >= plan.active_calls)
                m.active = false;
        };
    }

    // Runs the loop with both scripted steppers and returns its series: the fields in row order,
    // then the mines, then demand and recycling. The printed text is copied out only when asked
    // for; the error text is dropped.
    std::vector<Series> run(const std::vector<FieldRow>& f, const std::vector<MineRow>& m,
                            const ModelParameters& p, std::string* out = nullptr) {
        std::ostringstream text;
        std::ostringstream err;
        SimulationOutcome r =
            run_year_loop(f, m, p, field_stepper(), mine_stepper(), Console{text, err});
        if (out)
            *out = text.str();
        // The series is a member of a local object, so without the move it would be copied on
        // return.
        return std::move(r.series);
    }
};

// The tag serves as resourceURR, which selects the plan, and also ends the key, so calls and
// result series can both be traced to their row. The scale of 10 is the starting value the change
// test compares with.
FieldRow make_field_row(double tag, double startyear) {
    FieldRow r;
    r.startyear = startyear;
    r.resourceURR = tag;
    r.wellsscale = 10.0;
    r.key = "F+c+r+m+t+" + std::to_string(static_cast<int>(tag));
    return r;
}

// Equal early and late peaks and lives give a first mine that does not depend on the calendar.
// What it would produce does not matter in the loop tests, as the stepper replaces its projection
// on the first call.
MineRow make_mine_row(double tag, double startyear) {
    MineRow r;
    r.startyear = startyear;
    r.resourceURR = tag;
    r.earlypeak = 2.0;
    r.latepeak = 2.0;
    r.earlylife = 10.0;
    r.latelife = 10.0;
    r.rampup = 1.0;
    r.discrate = 0.3;
    r.key = "M+c+r+m+t+" + std::to_string(static_cast<int>(tag));
    return r;
}

// Demand 100 in every year; recycling off.
ModelParameters flat_demand() {
    // Equal upper and lower demand make the level constant whatever the other demand parameters
    // are. The growth factors are 1, so a signal shows the shortfall itself.
    ModelParameters p;
    p.initdemand = 1.0;
    p.maxdemand = 1e9;
    p.demandupper = 100.0;
    p.demandlower = 100.0;
    p.demandq = 1.0;
    p.demandnu = 1.0;
    p.k2 = 1.0;
    p.k3 = 1.0;
    p.k4 = 1.0;
    p.k5 = 1.0;
    return p;
}

// Recycling of everything, one step late: the recycling series then shows
// the total supply of every step (it includes what was recycled before).
ModelParameters flat_demand_recycled() {
    ModelParameters p = flat_demand();
    // With these values each recycling point is the previous one plus the previous step's supply:
    // supplies of 11, 22 and 33 give 0, 11, 33 and 66.
    p.recycling = {0.0, 1.0, 1.0, 1.0, 0.0, 0.0};
    return p;
}

std::vector<float> rates(const Series& r) {
    std::vector<float> v;
    for (const SeriesPoint& x : r.points)
        v.push_back(x.rate);
    return v;
}

std::vector<float> years(const Series& r) {
    std::vector<float> v;
    for (const SeriesPoint& x : r.points)
        v.push_back(x.year);
    return v;
}

// Builds the text the loop prints when its first year is whole: one line per simulated year, both
// ends included.
std::string year_lines(int first, int last) {
    std::string s;
    for (int y = first; y <= last; ++y)
        s += std::to_string(y) + "\n";
    return s;
}

// ------------------------------------------------------- the loop, scripted

TEST(SimulationLoop, LateResourceKeepsGoingWhileOthersReadTheirSeries) {
    // Field 1 and the mine are finished long before 1960, yet the loop must run on because field 3
    // has not started. The years between have no supply, and the recycling series stays at 115
    // until the 7 of 1960 lifts it to 122 in 1961.
    ScriptedModels s;
    s.fields[1] = {{1, 2, 3}, {4, 5}};   // stops in 1952 leaving 4, 5 stored
    s.mines[2] = {{10, 20, 30, 40}, 2};  // stops in 1951 with 30, 40 ahead
    s.fields[3] = {{7}, {}};             // starts in 1960
    std::string out;
    const auto r = s.run({make_field_row(1, 1950), make_field_row(3, 1960)},
                         {make_mine_row(2, 1950)}, flat_demand_recycled(), &out);
    EXPECT_EQ(out, year_lines(1950, 1961));
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].key, "F+c+r+m+t+1");
    EXPECT_EQ(rates(r[0]), (std::vector<float>{1, 2, 3, 4, 5}));
    EXPECT_EQ(years(r[0]), (std::vector<float>{1950, 1951, 1952, 1953, 1954}));
    EXPECT_EQ(r[1].key, "F+c+r+m+t+3");
    EXPECT_EQ(years(r[1]), (std::vector<float>{1960}));
    EXPECT_EQ(r[2].key, "M+c+r+m+t+2");
    EXPECT_EQ(rates(r[2]), (std::vector<float>{10, 20, 30, 40}));
    EXPECT_EQ(years(r[2]), (std::vector<float>{1950, 1951, 1952, 1953}));
    EXPECT_EQ(r[3].points.size(), 13u);  // 1950 and one per step
    EXPECT_EQ(r[3].points.back().year, 1962.0f);
    // Supply by step: 11, 22, 33 (mine stored 30), 44 (4 + 40), 5, 0 ..., 7, 0.
    EXPECT_EQ(r[4].key, "recycle+recycle+recycle+recycle+recycle+recycle");
    EXPECT_EQ(rates(r[4]),
              (std::vector<float>{0, 11, 33, 66, 110, 115, 115, 115, 115, 115, 115, 122}));
    // Three calls for field 1 and one for field 3. The stored 4 and 5 of the field and the 30 and
    // 40 of the mine are supplied without further calls.
    EXPECT_EQ(s.field_calls.size(), 4u);
    EXPECT_EQ(s.mine_calls.size(), 2u);
}

TEST(SimulationLoop, ResourcesEndingTogetherGiveOneMoreStep) {
    // Both resources stop in 1981. The loop still runs 1982, where the field has nothing left and
    // the mine's third value remains.
    ScriptedModels s;
    s.fields[1] = {{1, 1}, {}};
    s.mines[2] = {{5, 5, 5}, 2};
    std::string out;
    const auto r =
        s.run({make_field_row(1, 1980)}, {make_mine_row(2, 1980)}, flat_demand_recycled(), &out);
    EXPECT_EQ(out, year_lines(1980, 1982));
    // The extra step reads the mine's stored 5.
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(rates(r[3]), (std::vector<float>{0, 6, 12}));
    EXPECT_EQ(years(r[1]), (std::vector<float>{1980, 1981, 1982}));
}

// The year of the first resource sets the fraction for the whole run, so a mine due in 1906 is
// first stepped at 1906.5.
TEST(SimulationLoop, FractionalFirstYear) {
    ScriptedModels s;
    s.fields[1] = {{1, 2, 3}, {4, 5}};
    s.mines[2] = {{0}, 1};  // keeps the loop going until 1906.5
    std::string out;
    const auto r =
        s.run({make_field_row(1, 1900.5)}, {make_mine_row(2, 1906)}, flat_demand_recycled(), &out);
    EXPECT_EQ(out, "1900.5\n1901.5\n1902.5\n1903.5\n1904.5\n1905.5\n1906.5\n1907.5\n");
    ASSERT_EQ(s.field_calls.size(), 3u);
    // A field's step is the whole part of the simulated year plus one: 1900.5 gives 1901. Its
    // series is dated from the whole start year 1900, while the recycling series keeps the half.
    EXPECT_EQ(s.field_calls[0].step, 1901);
    EXPECT_EQ(s.field_calls[1].step, 1902);
    EXPECT_EQ(s.field_calls[2].step, 1903);
    EXPECT_EQ(years(r[0]), (std::vector<float>{1900, 1901, 1902, 1903, 1904}));
    // A stopped resource reads element k - 1 while it has k elements, with k
    // = simyear + 1 - S: in 1903.5 k is 4.5 (element 3, 4); in 1904.5 k is
    // 5.5 and the five elements are too few.
    EXPECT_EQ(rates(r[3]), (std::vector<float>{0, 1, 3, 6, 10, 10, 10, 10}));
    EXPECT_EQ(years(r[3]).front(), 1900.5f);
    ASSERT_EQ(s.mine_calls.size(), 1u);
    // The mine's step keeps the fraction: 1906.5 - 1906 + 1 = 1.5.
    EXPECT_EQ(s.mine_calls[0].in.step, 1.5);
    EXPECT_EQ(s.mine_calls[0].in.base_year, 1906);
}

// The mine from 1949 keeps the simulated years whole. The field's start of 1950.7 is cut to 1950,
// so it is stepped in 1950 and does not wait for 1951.
TEST(SimulationLoop, FieldStartingInAFractionalYear) {
    ScriptedModels s;
    s.fields[1] = {{1, 1}, {}};
    s.mines[2] = {{1}, 1};
    const auto r = s.run({make_field_row(1, 1950.7)}, {make_mine_row(2, 1949)}, flat_demand());
    ASSERT_EQ(s.field_calls.size(), 2u);
    EXPECT_EQ(s.field_calls[0].step, 1951);  // simyear 1950
    EXPECT_EQ(years(r[0]).front(), 1950.0f);
}

// The second mine begins after the first has stopped, so this checks that the loop waits for a
// late mine too and that a mine's step counts from its own start, not from the first year of the
// run.
TEST(SimulationLoop, MineStartYears) {
    ScriptedModels s;
    s.mines[1] = {{3, 4}, 1};
    s.mines[2] = {{5, 6}, 1};
    const auto r = s.run({}, {make_mine_row(1, 1955), make_mine_row(2, 1960)}, flat_demand());
    ASSERT_EQ(s.mine_calls.size(), 2u);
    const MineCall& c = s.mine_calls[1];
    EXPECT_EQ(c.tag, 2);
    EXPECT_EQ(c.in.step, 1.0);
    EXPECT_EQ(c.in.base_year, 1960);
    EXPECT_EQ(c.in.timedelay, 0);
    EXPECT_EQ(c.last_projected_year, 1960);
    EXPECT_EQ(years(r[1]), (std::vector<float>{1960, 1961}));
    EXPECT_EQ(rates(r[1]), (std::vector<float>{5, 6}));
}

// A base year already includes the delay once, and the first step comes another delay later: 1950
// + 2 + 2 = 1954. The loop itself begins at the undelayed 1950, so its first four years step
// nothing.
TEST(SimulationLoop, TimedelayCountsTwiceInStartYears) {
    ScriptedModels s;
    s.fields[1] = {{1, 2}, {}};
    s.mines[2] = {{5, 6, 7}, 2};
    ModelParameters p = flat_demand();
    p.timedelay = 2;
    std::string out;
    const auto r = s.run({make_field_row(1, 1950)}, {make_mine_row(2, 1950)}, p, &out);
    EXPECT_EQ(out, year_lines(1950, 1956));
    ASSERT_EQ(s.field_calls.size(), 2u);
    EXPECT_EQ(s.field_calls[0].step, 1955);  // first at simyear 1954
    EXPECT_EQ(s.field_calls[0].timedelay, 2);
    ASSERT_EQ(s.mine_calls.size(), 2u);
    EXPECT_EQ(s.mine_calls[0].in.base_year, 1952);
    // The step subtracts the delay again: 1954 - 1952 - 2 + 1 = 1.
    EXPECT_EQ(s.mine_calls[0].in.step, 1.0);  // at simyear 1954
    EXPECT_EQ(s.mine_calls[1].in.step, 2.0);
    EXPECT_EQ(s.mine_calls[0].in.timedelay, 2);
    EXPECT_EQ(s.mine_calls[0].last_projected_year, 1954);
    EXPECT_EQ(years(r[0]), (std::vector<float>{1954, 1955}));
    // the mine's series covers 1954 up to its last projection year
    EXPECT_EQ(years(r[1]), (std::vector<float>{1954, 1955, 1956}));
    EXPECT_EQ(rates(r[1]), (std::vector<float>{5, 6, 7}));
}

// A change holds a year, a new scale or rate, and a new capacity. It takes effect only if the
// simulated year equals its year exactly; the flag is then up for that one call, while the new
// values stay for later calls.
TEST(SimulationLoop, ChangeTriplesApplyOnlyInTheirYear) {
    ScriptedModels s;
    s.fields[1] = {{1, 1, 1, 1}, {}};
    s.fields[2] = {{1, 1, 1, 1}, {}};
    s.mines[3] = {{1, 1, 1, 1}, 4};
    s.mines[4] = {{1, 1, 1, 1}, 4};
    FieldRow f1 = make_field_row(1, 1950);
    f1.capacity = 50.0;
    f1.changes = {{1952.0, 7.0, 99.0}};
    FieldRow f2 = make_field_row(2, 1950);
    f2.changes = {{1952.5, 7.0, 99.0}};  // not a simulated year
    MineRow m3 = make_mine_row(3, 1950);
    m3.changes = {{1951.0, 0.9, 12.0}};
    MineRow m4 = make_mine_row(4, 1950);
    // Just short of 1951, so rounding or cutting the year would make this change apply when it
    // must not.
    m4.changes = {{1950.999, 0.9, 12.0}};
    s.run({f1, f2}, {m3, m4}, flat_demand());
    std::vector<FieldCall> c1, c2;
    for (const FieldCall& c : s.field_calls)
        (c.tag == 1 ? c1 : c2).push_back(c);
    ASSERT_EQ(c1.size(), 4u);
    const std::vector<bool> rescale = {false, false, true, false};
    const std::vector<double> scale = {10, 10, 7, 7};
    const std::vector<double> capacity = {50, 50, 99, 99};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(c1[i].rescale, rescale[i]) << i;
        EXPECT_EQ(c1[i].wellsscale, scale[i]) << i;
        EXPECT_EQ(c1[i].capacity, capacity[i]) << i;
        EXPECT_FALSE(c2[i].rescale);
        EXPECT_EQ(c2[i].wellsscale, 10.0);
        EXPECT_EQ(c2[i].capacity, -1.0);
    }
    std::vector<MineCall> m3c, m4c;
    for (const MineCall& c : s.mine_calls)
        (c.tag == 3 ? m3c : m4c).push_back(c);
    ASSERT_EQ(m3c.size(), 4u);
    EXPECT_FALSE(m3c[0].discrate_changed);
    EXPECT_TRUE(m3c[1].discrate_changed);
    EXPECT_EQ(m3c[1].previous_discrate, 0.3);
    EXPECT_EQ(m3c[1].discrate, 0.9);
    EXPECT_EQ(m3c[1].capacity, 12.0);
    EXPECT_FALSE(m3c[2].discrate_changed);
    EXPECT_EQ(m3c[2].discrate, 0.9);
    // The previous rate is not moved along after the change; it still shows the value from before
    // it.
    EXPECT_EQ(m3c[2].previous_discrate, 0.3);
    for (const MineCall& c : m4c) {
        EXPECT_FALSE(c.discrate_changed);
        EXPECT_EQ(c.discrate, 0.3);
        EXPECT_EQ(c.capacity, -1.0);
    }
}

// Every resource gets the signals of the one total demand; the fuel factors
// act on nothing.
TEST(SimulationLoop, SignalsOfTheTotalDemand) {
    ScriptedModels s;
    s.fields[1] = {{40, 40, 40}, {}};
    s.mines[2] = {{10, 10, 10}, 3};
    // The factors all differ, so a signal built with the wrong one gives a wrong number. The fuel
    // factors are far from 1 for the same reason: if one were applied, the expected values would
    // no longer hold.
    ModelParameters p = flat_demand();
    p.k2 = 0.5;
    p.k3 = 0.25;
    p.k4 = 0.1;
    p.k5 = 0.7;
    p.whendisc = 0.25;
    p.shortfallfloor = 0.5;
    p.oilfactor = 2.0;
    p.coalfactor = 3.0;
    p.shutoffpercent = 0.125;
    p.gasfactor = 5.0;
    FieldRow f = make_field_row(1, 1950);
    f.disruptions = {{1960, 1961, 1.0, 0.5}};
    s.run({f}, {make_mine_row(2, 1950)}, p);
    ASSERT_EQ(s.field_calls.size(), 3u);
    // No supply has been counted before the first call, so there is no shortfall to react to yet.
    EXPECT_EQ(s.field_calls[0].wellgrowth, 0.0);
    EXPECT_EQ(s.field_calls[0].shutoffpercent, 0.125);
    EXPECT_EQ(s.field_calls[0].disruptions, 1u);
    // supply 50 against demand 100: shortfall 1
    EXPECT_EQ(s.field_calls[1].wellgrowth, 0.5 * 1.0);
    // Discovery reacts only to the shortfall above whendisc: 0.1 x (1 - 0.25) = 0.075. The mine's
    // upgrade signal likewise subtracts shortfallfloor: 1 - 0.5 = 0.5.
    EXPECT_EQ(s.field_calls[1].discgrowth, 0.1 * (1.0 - 0.25));
    ASSERT_EQ(s.mine_calls.size(), 3u);
    EXPECT_EQ(s.mine_calls[1].in.reserve_growth, 0.25 * 1.0);
    EXPECT_EQ(s.mine_calls[1].in.upgrade_signal, 1.0 - 0.5);
    EXPECT_EQ(s.mine_calls[1].in.upgrade_rate, 0.7);
}

TEST(SimulationLoop, WarmupHoldsTheSignalsAtZero) {
    ScriptedModels s;
    s.fields[1] = {{40, 40, 40, 40}, {}};
    ModelParameters p = flat_demand();
    p.warmupyears = 2;
    s.run({make_field_row(1, 1950)}, {}, p);
    ASSERT_EQ(s.field_calls.size(), 4u);
    // With two warm-up years the third call, in 1952, still gets 0. The fourth, in 1953, gets the
    // full shortfall of 60 / 40 = 1.5.
    EXPECT_EQ(s.field_calls[2].wellgrowth, 0.0);
    EXPECT_EQ(s.field_calls[3].wellgrowth, (100.0 - 40.0) / 40.0);
}

TEST(SimulationLoop, DisruptionChecksFieldsFirstEachNumberedInItsList) {
    ScriptedModels s;
    s.fields[1] = {{1}, {}};
    s.fields[2] = {{1}, {}};
    s.mines[3] = {{1}, 1};
    s.mines[4] = {{1}, 1};
    FieldRow f2 = make_field_row(2, 1950);
    // The second disruption begins in 1995, before the first ends in 2000; the message prints
    // those two years in that order.
    f2.disruptions = {{1990, 2000, 1.0, 0.5}, {1995, 2005, 1.0, 0.5}};
    MineRow m3 = make_mine_row(3, 1950);
    m3.disruptions = {{1990, 1985, 1.0, 0.5}};
    MineRow m4 = make_mine_row(4, 1950);
    // Each disruption is valid alone, but they are out of order. The check compares neighbours as
    // listed, so 1990 against the earlier end of 2005 counts as an overlap.
    m4.disruptions = {{2000, 2005, 1.0, 0.5}, {1990, 1995, 1.0, 0.5}};
    std::string out;
    s.run({make_field_row(1, 1950), f2}, {m3, m4}, flat_demand(), &out);
    // The messages come before the first simulated year, and the run goes on after them.
    EXPECT_EQ(out,
              "the disruptions overlap incorrectly 2 2000 1995\n"
              "your disruptions make no sense\n"
              "the disruptions overlap incorrectly 2 2005 1990\n" +
                  year_lines(1950, 1951));
}

TEST(SimulationLoop, NoResourcesNoRun) {
    ScriptedModels s;
    std::string out;
    const auto r = s.run({}, {}, flat_demand_recycled(), &out);
    // Without resources there is no first year, so not even the demand and recycling series are
    // made.
    EXPECT_TRUE(r.empty());
    EXPECT_EQ(out, "");
}

// The earliest start is in the second mine, so neither the first row nor the fields alone decide.
// The last resource runs in 1953, and the extra step adds 1954.
TEST(SimulationLoop, FirstYearIsTheEarliestStart) {
    ScriptedModels s;
    s.fields[1] = {{1}, {}};
    s.mines[2] = {{1}, 1};
    s.mines[3] = {{1}, 1};
    std::string out;
    s.run({make_field_row(1, 1952)}, {make_mine_row(2, 1953), make_mine_row(3, 1951)},
          flat_demand(), &out);
    EXPECT_EQ(out, year_lines(1951, 1954));
}

// ------------------------------------------------------- set-up and results

TEST(ResourceSetup, FieldSlots) {
    FieldRow row;
    // The whole part is -1950 and the delay of 3 gives -1947. Rounding down would give -1948, a
    // difference that a positive year would not show.
    row.startyear = -1950.7;  // whole part toward zero
    // Each value differs from its neighbours, so two fields swapped in the copy are noticed.
    row.totalwells = 1;
    row.wellsscale = 2;
    row.rampup = 3;
    row.resourceURR = 4;
    row.capacity = 5;
    row.peakfraction = 6;
    row.declinefraction = 7;
    row.URRexponent = 8;
    row.maxwellURR = 9;
    row.numberfields = 10;
    row.sizeshape = 11;
    row.endyear = 12;
    row.changes = {{1, 2, 3}};
    ModelParameters p;
    p.timedelay = 3;
    const FieldSlot f = set_up_field(row, p);
    const FieldResource& s = f.state;
    EXPECT_EQ(s.base_year, -1947);
    EXPECT_EQ(s.totalwells, 1);
    EXPECT_EQ(s.wellsscale, 2);
    EXPECT_EQ(s.rampup, 3);
    EXPECT_EQ(s.resourceURR, 4);
    EXPECT_EQ(s.capacity, 5);
    EXPECT_EQ(s.peakfraction, 6);
    EXPECT_EQ(s.declinefraction, 7);
    EXPECT_EQ(s.URRexponent, 8);
    EXPECT_EQ(s.maxwellURR, 9);
    EXPECT_EQ(s.numberfields, 10);
    EXPECT_EQ(s.sizeshape, 11);
    EXPECT_EQ(s.endyear, 12);
    EXPECT_TRUE(s.producing);
    EXPECT_FALSE(s.wellsscale_changed);
    EXPECT_FALSE(s.all_found);
    EXPECT_EQ(s.fields_known_before, 0.0);
    EXPECT_EQ(s.fields_found, 1.0);
    EXPECT_EQ(s.cumulative_production, 0.0);
    EXPECT_EQ(s.discovery_level, 0.0);
    EXPECT_TRUE(s.production.empty());
    EXPECT_TRUE(s.projection.empty());
    EXPECT_TRUE(s.fields.empty());
    EXPECT_TRUE(f.has_change);
}

TEST(ResourceSetup, MineFirstSizeAndAsymptote) {
    MineRow row = make_mine_row(1000, 1950);
    row.earlypeak = 10.0;
    row.latepeak = 10.0;
    row.earlylife = 20.0;
    row.latelife = 30.0;
    row.rampup = 2.0;
    row.discrate = 0.2;
    row.capacity = 44;
    row.endyear = 2100;
    row.upgradeyears = 6;
    ModelParameters p;
    p.timedelay = 1;
    // equal peaks: life is the mean, 25; size (25 - 2) x 10
    MineSlot m = set_up_mine(row, p);
    EXPECT_EQ(m.mine_start, 1951.0);
    EXPECT_EQ(m.state.new_mine_peak, 10.0);
    EXPECT_EQ(m.state.new_mine_size, 230.0);
    EXPECT_EQ(m.state.reserves, 230.0);
    EXPECT_EQ(m.state.assigned_to_mines, 230.0);
    EXPECT_EQ(m.state.last_reserves, 230.0);
    // The asymptote is the level at which reserves of 230, closing in on it by the factor
    // exp(-0.2), reach exactly the resource of 1000 after one unit of time. Here it is about 4478.
    EXPECT_EQ(m.state.discovery_asymptote,
              (std::exp(-0.2) * 230.0 - 1000.0) / (std::exp(-0.2) - 1));
    // The mine's start includes the delay once and its last projection year twice: 1951 and 1952.
    EXPECT_EQ(m.state.last_projected_year, 1952);
    EXPECT_EQ(m.state.projection, std::vector<double>{0.0});
    EXPECT_EQ(m.state.discrate, 0.2);
    EXPECT_EQ(m.state.previous_discrate, 0.2);
    EXPECT_EQ(m.state.capacity, 44);
    EXPECT_EQ(m.state.endyear, 2100);
    EXPECT_EQ(m.state.upgradeyears, 6);
    EXPECT_EQ(m.state.mines_wanted, 1.0);
    EXPECT_EQ(m.state.mines_counted, 0.0);
    EXPECT_TRUE(m.state.active);
    EXPECT_FALSE(m.state.discrate_changed);
    EXPECT_FALSE(m.has_change);
    // capped at the resource
    row.resourceURR = 100.0;
    // The uncapped size would still be 230.
    EXPECT_EQ(set_up_mine(row, p).state.new_mine_size, 100.0);
    // a life of at most twice the ramp-up
    row.resourceURR = 1000.0;
    // A life of 25 is exactly twice this ramp-up, so the test sits on the boundary. The usual
    // formula would give (25 - 12.5) x 10 = 125; the short-life rule scales the peak and gives 10.
    row.rampup = 12.5;
    EXPECT_EQ(set_up_mine(row, p).state.new_mine_size, 10.0 * 25.0 / (2 * 12.5));
    // a fractional start rounds the last projection year up
    row.startyear = 1950.25;
    // 1950.25 plus twice the delay of 1 is 1952.25, which becomes 1953.
    EXPECT_EQ(set_up_mine(row, p).state.last_projected_year, 1953);
}

// The peak follows a tanh curve from early to late value, centred on peakmidyear, at the mine's
// delayed start of 1972. That gives about 3.98. The life is then interpolated on the logarithm of
// the peak, about 31.6 here, and the size is about 118. The resource of 1e6 keeps the cap out of
// the way.
TEST(ResourceSetup, MinePeakFromTheCalendar) {
    MineRow row = make_mine_row(1e6, 1970);
    row.earlypeak = 3.0;
    row.latepeak = 7.0;
    row.peakmidyear = 1980.0;
    row.peaksteepness = 0.07;
    row.earlylife = 40.0;
    row.latelife = 15.0;
    row.rampup = 2.0;
    ModelParameters p;
    p.timedelay = 2;
    const MineSlot m = set_up_mine(row, p);
    const double peak = (3.0 + 7.0) / 2 + (7.0 - 3.0) / 2 * std::tanh((1972.0 - 1980.0) * 0.07);
    const double life = std::log10(peak / 7.0) / std::log10(3.0 / 7.0) * (40.0 - 15.0) + 15.0;
    EXPECT_EQ(m.state.new_mine_peak, peak);
    EXPECT_EQ(m.state.new_mine_size, (life - 2.0) * peak);
    EXPECT_GT(life, 15.0);
    EXPECT_LT(life, 40.0);
}

TEST(ResourceResults, StoredProductionAndSeries) {
    const std::vector<double> v = {1, 2, 3};
    EXPECT_EQ(stored_production(v, 1950, 1950), 1.0);
    EXPECT_EQ(stored_production(v, 1952, 1950), 3.0);
    // Here k is 4 and only three elements exist; a year past the end counts as no production, not
    // as an error.
    EXPECT_EQ(stored_production(v, 1953, 1950), 0.0);
    EXPECT_EQ(stored_production(v, 1951.5, 1950), 2.0);  // k 2.5, element 1
    EXPECT_EQ(stored_production(v, 1952.5, 1950), 0.0);  // k 3.5 > 3 elements

    MineRow row = make_mine_row(1, 1950.5);
    ModelParameters p;
    MineSlot m = set_up_mine(row, p);
    m.state.projection = {4, 5};
    m.state.last_projected_year = 1953;
    const Series r = mine_series(row, m, 0);
    // from 1950, index trunc(Y - 1950.5): -0.5 and 0.5 both read element 0
    EXPECT_EQ(years(r), (std::vector<float>{1950, 1951, 1952, 1953}));
    // 1953 would read element 2 of two, so the point is still written, with a rate of 0.
    EXPECT_EQ(rates(r), (std::vector<float>{4, 4, 5, 0}));
    EXPECT_EQ(r.key, row.key);
}

// ------------------------------------------------------------ the real models

FieldRow oil_field(double startyear) {
    FieldRow f;
    f.startyear = startyear;
    f.totalwells = 100;
    f.wellsscale = 10;
    f.rampup = 2;
    f.resourceURR = 1000;
    f.peakfraction = 0.1;
    f.declinefraction = 0.5;
    f.URRexponent = 0.5;
    f.maxwellURR = 50;
    f.numberfields = 3;
    f.sizeshape = 2;
    f.key = "Asia+China+East+Oil+Conv+1";
    return f;
}

// Peaks and lives differ here, so this mine takes the set-up path that depends on the calendar.
MineRow coal_mine(double startyear) {
    MineRow m;
    m.startyear = startyear;
    m.earlypeak = 5;
    m.latepeak = 10;
    m.earlylife = 20;
    m.latelife = 30;
    m.peakmidyear = 1980;
    m.peaksteepness = 0.05;
    m.discrate = 0.5;
    m.rampup = 2;
    m.resourceURR = 2000;
    m.upgradeyears = 5;
    m.key = "Asia+China+East+Coal+Open+2";
    return m;
}

ModelParameters run_parameters() {
    ModelParameters p;
    p.shutoffpercent = 0.1;
    p.initdemand = 1;
    p.kDD = 0.02;
    p.maxdemand = 1000;
    p.k1 = 0.1;
    p.k2 = 0.1;
    p.k3 = 0.1;
    p.k4 = 0.1;
    p.whendisc = 0.1;
    p.k5 = 0.1;
    p.shortfallfloor = 0.2;
    p.warmupyears = 2;
    p.demandupper = 100;
    p.demandlower = 10;
    p.demandrate = 0.05;
    p.demandmidyear = 1980;
    p.demandq = 1;
    p.demandnu = 1;
    p.recycling = {0, 2, 0.1, 0.3, 0.05, 1990};
    return p;
}

// Every run with the real models also has to finish without a stop notice and without error text,
// so each test using this helper checks that as well. The given string is overwritten, not added
// to.
std::vector<Series> run_real(const std::vector<FieldRow>& f, const std::vector<MineRow>& m,
                             const ModelParameters& p, std::string* out = nullptr) {
    std::ostringstream text;
    std::ostringstream err;
    SimulationOutcome r = run_simulation(f, m, p, Console{text, err});
    EXPECT_EQ(r.stop_notice, "");
    EXPECT_EQ(err.str(), "");
    if (out)
        *out = text.str();
    return std::move(r.series);
}

// A line counts only when its line end is found; text after the last one is dropped. The search
// position moves past each line end, so empty lines are kept.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
        v.push_back(text.substr(from, at - from));
    return v;
}

std::size_t count_lines(const std::string& text, const std::string& line) {
    std::size_t n = 0;
    for (const std::string& l : lines(text))
        n += l == line;
    return n;
}

TEST(RunSimulation, ResultsInOrderWithTheirKeys) {
    std::string out;
    const auto r = run_real({oil_field(1950)}, {coal_mine(1955)}, run_parameters(), &out);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].key, "Asia+China+East+Oil+Conv+1");
    EXPECT_EQ(r[1].key, "Asia+China+East+Coal+Open+2");
    EXPECT_EQ(r[2].key, "demandall+demandall+demandall+demandall+demandall+demandall");
    EXPECT_EQ(r[3].key, "recycle+recycle+recycle+recycle+recycle+recycle");
    EXPECT_EQ(r[0].points.front().year, 1950.0f);
    EXPECT_EQ(r[1].points.front().year, 1955.0f);
    EXPECT_GT(r[0].points[3].rate, 0.0f);
    EXPECT_GT(r[1].points[3].rate, 0.0f);
    // one demand point for the first year and one per step; one recycling
    // point per step, the first two 0
    const std::size_t steps = count_lines(out, "1950") + r[2].points.size() - 2;
    EXPECT_EQ(r[3].points.size(), steps);
    EXPECT_EQ(r[3].points[0].rate, 0.0f);
    EXPECT_EQ(r[3].points[1].rate, 0.0f);
    EXPECT_GT(r[3].points[2].rate, 0.0f);
    // Demand is already known for the year after the last step, while recycling ends with the last
    // year printed.
    EXPECT_EQ(r[2].points.back().year, r[3].points.back().year + 1);
    EXPECT_EQ(lines(out).back(), std::to_string(static_cast<int>(r[3].points.back().year)));
}

TEST(RunSimulation, EndingInTheSameStepGivesOneMoreStep) {
    FieldRow f = oil_field(1950);
    // A field compares endyear with its step, which is one ahead of the simulated year, and a mine
    // with the year itself. The two settings therefore end both in 1954, and 1955 is the extra
    // step.
    f.endyear = 1955;  // the step of simulated year 1954
    MineRow m = coal_mine(1950);
    m.endyear = 1954;
    std::string out;
    const auto r = run_real({f}, {m}, run_parameters(), &out);
    const std::vector<std::string> l = lines(out);
    ASSERT_GE(l.size(), 2u);
    EXPECT_EQ(l[l.size() - 2], "1954");
    EXPECT_EQ(l.back(), "1955");
    EXPECT_EQ(years(r[0]), (std::vector<float>{1950, 1951, 1952, 1953, 1954}));
    EXPECT_EQ(r[2].points.size(), 7u);  // 1950 .. 1956
}

TEST(RunSimulation, StartYears) {
    // a field from 1950.7 starts its series in 1950
    std::string out;
    const auto r = run_real({oil_field(1950.7)}, {coal_mine(1949)}, run_parameters(), &out);
    EXPECT_EQ(r[0].points.front().year, 1950.0f);
    EXPECT_GT(r[0].points.front().rate, 0.0f);
    EXPECT_EQ(r[2].points.front().year, 1949.0f);
    // a mine from 1960 in 1960
    const auto m = run_real({oil_field(1950)}, {coal_mine(1960)}, run_parameters());
    EXPECT_EQ(m[1].points.front().year, 1960.0f);
    EXPECT_GT(m[1].points.front().rate, 0.0f);

    ModelParameters p = run_parameters();
    p.timedelay = 2;
    const auto d = run_real({oil_field(1950)}, {coal_mine(1950)}, p, &out);
    // The printed years begin with the undelayed start, although both series begin four years
    // later.
    EXPECT_EQ(lines(out).front(), "1950");
    EXPECT_EQ(d[0].points.front().year, 1954.0f);
    EXPECT_EQ(d[1].points.front().year, 1954.0f);
    EXPECT_GT(d[1].points.front().rate, 0.0f);
}

TEST(RunSimulation, FractionalFirstYearIsPrintedAsSuch) {
    std::string out;
    const auto r = run_real({oil_field(1900.5)}, {}, run_parameters(), &out);
    const std::vector<std::string> l = lines(out);
    ASSERT_GE(l.size(), 3u);
    EXPECT_EQ(l[0], "1900.5");
    EXPECT_EQ(l[1], "1901.5");
    EXPECT_EQ(l[2], "1902.5");
    EXPECT_EQ(r[0].points.front().year, 1900.0f);
    // Without mines the second series is demand, and it keeps the half year that the field's
    // series drops.
    EXPECT_EQ(r[1].points[1].year, 1901.5f);
}

}  // namespace
}  // namespace depletion
