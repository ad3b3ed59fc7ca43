// The year loop is tested twice: with scripted resource models, whose calls
// and production are fixed by each test, so that every input the loop hands
// to a model and every value it adds up can be checked exactly; and with the
// real models through run_simulation.

#include "simulation/completemodel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "common/projection.h"
#include "simulation/resourceslots.h"
#include "simulation/simulate.h"

namespace depletion {
namespace {

// ---------------------------------------------------------------- scripts

// A scripted field resource: call c produces prod[c - 1]; the last call also
// appends tail to its series and stops the resource.
struct fieldplan {
    // One value per call, so it needs at least one entry. A call beyond the last entry makes at()
    // throw, so a loop that steps a resource again after it has stopped fails its test.
    std::vector<double> prod;
    // These values never pass through production_this_year. They can reach the supply only if the
    // loop reads the stored series after the resource has stopped.
    std::vector<double> tail;
    int calls = 0;
};

// What the loop handed over in one field call, copied on entry before the script changes the
// resource. The tag is the resourceURR, which tells the fields' interleaved calls apart.
struct fieldcall {
    double tag;
    int step;
    int timedelay;
    double shutoffpercent;
    double wellgrowth;
    double discgrowth;
    double wellsscale;
    double capacity;
    bool rescale;
    std::size_t disruptions;
};

// A scripted mine resource: its first call writes proj as its projection;
// call `activecalls` stops it. Production is the projection of the step.
struct mineplan {
    // Covers the years after the stop as well: production from then on has to be read from here,
    // since the mine is not called again.
    std::vector<double> proj;
    int activecalls = 1;
    int calls = 0;
};

// The mine counterpart of fieldcall. The inputs are held by value, so a test can still read them
// after the run is over.
struct minecall {
    double tag;
    MineStepInputs in;
    int lastprojyear;  // on entry
    double discrate;
    double discrateold;
    bool discratechanged;
    double capacity;
    std::size_t disruptions;
};

// Resources are told apart by their resourceURR.
struct scripts {
    // Looking up a double by exact equality works here because the tags are small whole numbers.
    // Two resources with the same tag in one list would share one plan and its call counter.
    std::map<double, fieldplan> fields;
    std::map<double, mineplan> mines;
    std::vector<fieldcall> fieldcalls;
    std::vector<minecall> minecalls;

    // The stepper captures this, so it must not outlive the scripts object. run() satisfies that
    // by creating and using it within one call.
    FieldStepper fieldstep() {
        return [this](FieldResource& r, int step, int timedelay, double shutoffpercent,
                      const std::vector<Disruption>& d, double wellgrowth, double discgrowth,
                      std::ostream&) {
            // Recorded before the script acts, so wellsscale, capacity and the change flag are
            // what the loop itself had set for this step.
            fieldcalls.push_back({r.resourceURR, step, timedelay, shutoffpercent, wellgrowth,
                                  discgrowth, r.wellsscale, r.capacity, r.wellsscale_changed,
                                  d.size()});
            // at() throws for a tag without a plan, whereas operator[] would quietly create an
            // empty one.
            fieldplan& plan = fields.at(r.resourceURR);
            const int c = ++plan.calls;
            r.production_this_year = plan.prod.at(static_cast<std::size_t>(c - 1));
            r.production.push_back(r.production_this_year);
            // With {1, 2, 3} and {4, 5} the third call leaves the series 1, 2, 3, 4, 5 while
            // production_this_year stays 3. The step in which the resource stops therefore still
            // supplies 3, and the tail comes into play one step later.
            if (c == static_cast<int>(plan.prod.size())) {
                r.production.insert(r.production.end(), plan.tail.begin(), plan.tail.end());
                r.producing = false;
            }
        };
    }

    MineStepper minestep() {
        return [this](MineResource& m, const MineStepInputs& in, const std::vector<Disruption>& d,
                      std::ostream&) {
            minecalls.push_back({m.resourceURR, in, m.lastprojyear, m.discrate, m.discrateold,
                                 m.discratechanged, m.capacity, d.size()});
            mineplan& plan = mines.at(m.resourceURR);
            const int c = ++plan.calls;
            // The first call replaces the placeholder projection and last projection year that
            // set_up_mine gave the mine; later calls only read the projection.
            if (c == 1) {
                m.resourceproj = plan.proj;
                // The last year that has an element. Base year 1952, a delay of 2 and three
                // elements give 1952 + 2 + 3 - 1 = 1956.
                m.lastprojyear =
                    in.baseyear + in.timedelay + static_cast<int>(plan.proj.size()) - 1;
            }
            // mineyear counts from 1 and the index from 0. The cast drops a fraction first, so a
            // mineyear of 1.5 reads element 0.
            m.prodthisyear = projection_at(m.resourceproj, static_cast<long long>(in.mineyear) - 1);
            if (c >= plan.activecalls)
                m.active = false;
        };
    }

    // Runs the loop with the scripted steppers and returns its series. The steppers ignore their
    // stream, so the captured text comes from the loop and its set-up alone; what goes to
    // std::cerr is not captured.
    std::vector<Series> run(const std::vector<FieldRow>& f, const std::vector<MineRow>& m,
                            const ModelParameters& p, std::string* out = nullptr) {
        testing::internal::CaptureStdout();
        std::vector<Series> r =
            simulate(f, m, p, fieldstep(), minestep(), Console{std::cout, std::cerr});
        const std::string text = testing::internal::GetCapturedStdout();
        if (out)
            *out = text;
        return r;
    }
};

// Defaults that other tests rely on: the wellsscale of 10 is compared in the change test, and a
// fuel type of "unused" matches none of the fuels, so such a field gets no signals in components
// mode.
FieldRow fieldrow(double tag, double startyear, const std::string& fueltype = "unused") {
    FieldRow r;
    r.startyear = startyear;
    r.resourceURR = tag;
    r.wellsscale = 10.0;
    r.key = "F+c+r+m+t+" + std::to_string(static_cast<int>(tag));
    r.fueltype = fueltype;
    return r;
}

// Equal peaks and equal lives keep the set-up arithmetic plain. The first mine size would be (10 -
// 1) x 2 = 18, capped at the tag, but the scripted production does not depend on it. The discrate
// of 0.3 is what the change test expects to find as the old rate.
MineRow minerow(double tag, double startyear, const std::string& fueltype = "unused") {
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
    r.fueltype = fueltype;
    return r;
}

// Demand 100 in every year; recycling off.
ModelParameters flatdemand() {
    ModelParameters p;
    p.initdemand = 1.0;
    p.maxdemand = 1e9;
    p.demandupper = 100.0;
    p.demandlower = 100.0;
    p.demandq = 1.0;
    p.demandnu = 1.0;
    // Gains of 1 leave the bare shortfall visible in the signals: demand 100 against supply 40
    // gives 60 / 40 = 1.5.
    p.k2 = 1.0;
    p.k3 = 1.0;
    p.k4 = 1.0;
    p.k5 = 1.0;
    return p;
}

// Recycling of everything, one step late: the recycling series then shows
// the total supply of every step (it includes what was recycled before).
ModelParameters flatdemandrecycled() {
    ModelParameters p = flatdemand();
    // What is recycled counts as supply and is recycled again, so the series becomes a running
    // sum. Primary production of 6 in each of two steps gives 0, 6, 12.
    p.recycling = {0.0, 1.0, 1.0, 1.0, 0.0, 0.0};
    return p;
}

// The series hold floats, and the tests compare them for exact equality. That is sound for the
// small whole numbers the scripts produce.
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

// The expected output of a run over whole years, both ends included. Fractional years are printed
// with their fraction and have to be spelled out in the test.
std::string yearlines(int first, int last) {
    std::string s;
    for (int y = first; y <= last; ++y)
        s += std::to_string(y) + "\n";
    return s;
}

// ------------------------------------------------------- the loop, scripted

TEST(SimulationLoop, LateResourceKeepsGoingWhileOthersReadTheirSeries) {
    scripts s;
    s.fields[1] = {{1, 2, 3}, {4, 5}};   // stops in 1952 leaving 4, 5 stored
    s.mines[2] = {{10, 20, 30, 40}, 2};  // stops in 1951 with 30, 40 ahead
    s.fields[3] = {{7}, {}};             // starts in 1960
    std::string out;
    const auto r = s.run({fieldrow(1, 1950), fieldrow(3, 1960)}, {minerow(2, 1950)},
                         flatdemandrecycled(), &out);
    // The field from 1960 stops in its first call, and one more step follows the one in which the
    // last resource stops, hence 1961. From 1955 to 1959 nothing produces, yet the loop must keep
    // going for the late field.
    EXPECT_EQ(out, yearlines(1950, 1961));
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
    // Each point is the total supply of the step before: 11, then 22 + 11 = 33, 33 + 33 = 66, 44 +
    // 66 = 110, 5 + 110 = 115. It stays there through the empty years until the 7 of 1960 shows up
    // in 1961 as 122.
    EXPECT_EQ(rates(r[4]),
              (std::vector<float>{0, 11, 33, 66, 110, 115, 115, 115, 115, 115, 115, 122}));
    // Three calls for the first field and one for the late one: a stopped resource is read from
    // its series and not stepped again.
    EXPECT_EQ(s.fieldcalls.size(), 4u);
    EXPECT_EQ(s.minecalls.size(), 2u);
}

TEST(SimulationLoop, ResourcesEndingTogetherGiveOneMoreStep) {
    scripts s;
    s.fields[1] = {{1, 1}, {}};
    s.mines[2] = {{5, 5, 5}, 2};
    std::string out;
    const auto r = s.run({fieldrow(1, 1980)}, {minerow(2, 1980)}, flatdemandrecycled(), &out);
    // Both resources stop in their second call, in 1981, and the step of 1982 still runs.
    EXPECT_EQ(out, yearlines(1980, 1982));
    // The extra step reads the mine's stored 5.
    ASSERT_EQ(r.size(), 4u);
    // The last point is the supply of 1981, 6 new plus 6 recycled. The 5 read in the extra step
    // would show only in a step after it.
    EXPECT_EQ(rates(r[3]), (std::vector<float>{0, 6, 12}));
    EXPECT_EQ(years(r[1]), (std::vector<float>{1980, 1981, 1982}));
}

TEST(SimulationLoop, FractionalFirstYear) {
    scripts s;
    s.fields[1] = {{1, 2, 3}, {4, 5}};
    s.mines[2] = {{0}, 1};  // keeps the loop going until 1906.5
    std::string out;
    // The earliest start, 1900.5, sets the clock, so each simulated year ends in .5. The mine from
    // 1906 is not yet due in 1905.5 and gets its first call in 1906.5.
    const auto r = s.run({fieldrow(1, 1900.5)}, {minerow(2, 1906)}, flatdemandrecycled(), &out);
    EXPECT_EQ(out, "1900.5\n1901.5\n1902.5\n1903.5\n1904.5\n1905.5\n1906.5\n1907.5\n");
    ASSERT_EQ(s.fieldcalls.size(), 3u);
    // The field model receives the whole part of simyear + 1: 1900.5 + 1 = 1901.5 gives 1901.
    EXPECT_EQ(s.fieldcalls[0].step, 1901);
    EXPECT_EQ(s.fieldcalls[1].step, 1902);
    EXPECT_EQ(s.fieldcalls[2].step, 1903);
    EXPECT_EQ(years(r[0]), (std::vector<float>{1900, 1901, 1902, 1903, 1904}));
    // A stopped resource reads element k - 1 while it has k elements, with k
    // = simyear + 1 - S: in 1903.5 k is 4.5 (element 3, 4); in 1904.5 k is
    // 5.5 and the five elements are too few.
    EXPECT_EQ(rates(r[3]), (std::vector<float>{0, 1, 3, 6, 10, 10, 10, 10}));
    // The recycling series keeps the fraction of the simulated year, while the field's own series
    // starts in the whole year 1900.
    EXPECT_EQ(years(r[3]).front(), 1900.5f);
    ASSERT_EQ(s.minecalls.size(), 1u);
    // simyear + 1 - baseyear = 1906.5 + 1 - 1906 = 1.5.
    EXPECT_EQ(s.minecalls[0].in.mineyear, 1.5);
    EXPECT_EQ(s.minecalls[0].in.baseyear, 1906);
}

TEST(SimulationLoop, FieldStartingInAFractionalYear) {
    scripts s;
    s.fields[1] = {{1, 1}, {}};
    s.mines[2] = {{1}, 1};
    // The mine from 1949 puts the clock on whole years. The field's start is cut to 1950, so it is
    // first stepped in 1950 and not in 1951, the first whole year after 1950.7.
    const auto r = s.run({fieldrow(1, 1950.7)}, {minerow(2, 1949)}, flatdemand());
    ASSERT_EQ(s.fieldcalls.size(), 2u);
    EXPECT_EQ(s.fieldcalls[0].step, 1951);  // simyear 1950
    EXPECT_EQ(years(r[0]).front(), 1950.0f);
}

TEST(SimulationLoop, MineStartYears) {
    scripts s;
    s.mines[1] = {{3, 4}, 1};
    s.mines[2] = {{5, 6}, 1};
    const auto r = s.run({}, {minerow(1, 1955), minerow(2, 1960)}, flatdemand());
    // The first mine stops in its only call in 1955; the run carries on to 1960 because the second
    // has yet to start. Index 1 is therefore the second mine's first call.
    ASSERT_EQ(s.minecalls.size(), 2u);
    const minecall& c = s.minecalls[1];
    EXPECT_EQ(c.tag, 2);
    EXPECT_EQ(c.in.mineyear, 1.0);
    EXPECT_EQ(c.in.baseyear, 1960);
    EXPECT_EQ(c.in.timedelay, 0);
    // Seen on entry, so this is the value from the set-up and not the one the script writes, which
    // is 1960 + 0 + 2 - 1 = 1961 and ends the series below.
    EXPECT_EQ(c.lastprojyear, 1960);
    EXPECT_EQ(years(r[1]), (std::vector<float>{1960, 1961}));
    EXPECT_EQ(rates(r[1]), (std::vector<float>{5, 6}));
}

TEST(SimulationLoop, TimedelayCountsTwiceInStartYears) {
    scripts s;
    s.fields[1] = {{1, 2}, {}};
    s.mines[2] = {{5, 6, 7}, 2};
    ModelParameters p = flatdemand();
    p.timedelay = 2;
    std::string out;
    const auto r = s.run({fieldrow(1, 1950)}, {minerow(2, 1950)}, p, &out);
    // The clock starts at the undelayed 1950. The mine is called in 1954 and 1955, and the extra
    // step is 1956.
    EXPECT_EQ(out, yearlines(1950, 1956));
    ASSERT_EQ(s.fieldcalls.size(), 2u);
    // The start is 1950 + 2 x 2 = 1954, and the step handed over is one more than the simulated
    // year.
    EXPECT_EQ(s.fieldcalls[0].step, 1955);  // first at simyear 1954
    EXPECT_EQ(s.fieldcalls[0].timedelay, 2);
    ASSERT_EQ(s.minecalls.size(), 2u);
    // The base year carries the delay once, and the model takes off the second one itself: 1954 +
    // 1 - 1952 - 2 = 1, the first mine year.
    EXPECT_EQ(s.minecalls[0].in.baseyear, 1952);
    EXPECT_EQ(s.minecalls[0].in.mineyear, 1.0);  // at simyear 1954
    EXPECT_EQ(s.minecalls[1].in.mineyear, 2.0);
    EXPECT_EQ(s.minecalls[0].in.timedelay, 2);
    EXPECT_EQ(s.minecalls[0].lastprojyear, 1954);
    EXPECT_EQ(years(r[0]), (std::vector<float>{1954, 1955}));
    // the mine's series covers 1954 up to its last projection year
    EXPECT_EQ(years(r[1]), (std::vector<float>{1954, 1955, 1956}));
    EXPECT_EQ(rates(r[1]), (std::vector<float>{5, 6, 7}));
}

TEST(SimulationLoop, ChangeTriplesApplyOnlyInTheirYear) {
    scripts s;
    s.fields[1] = {{1, 1, 1, 1}, {}};
    s.fields[2] = {{1, 1, 1, 1}, {}};
    s.mines[3] = {{1, 1, 1, 1}, 4};
    s.mines[4] = {{1, 1, 1, 1}, 4};
    FieldRow f1 = fieldrow(1, 1950);
    f1.capacity = 50.0;
    // A triple holds the year, the new scale and the new capacity; for a mine the middle value is
    // the new discrate. 1952 is the third call of this field.
    f1.changes = {{1952.0, 7.0, 99.0}};
    FieldRow f2 = fieldrow(2, 1950);
    f2.changes = {{1952.5, 7.0, 99.0}};  // not a simulated year
    MineRow m3 = minerow(3, 1950);
    m3.changes = {{1951.0, 0.9, 12.0}};
    MineRow m4 = minerow(4, 1950);
    // Close to 1951 but not equal to it. A change is matched by exact year, so rounding, or
    // applying it in the next step reached, would make this test fail.
    m4.changes = {{1950.999, 0.9, 12.0}};
    s.run({f1, f2}, {m3, m4}, flatdemand());
    // The loop steps the resources in turn within each year, so the recorded calls alternate
    // between the two and are sorted by tag first.
    std::vector<fieldcall> c1, c2;
    for (const fieldcall& c : s.fieldcalls)
        (c.tag == 1 ? c1 : c2).push_back(c);
    ASSERT_EQ(c1.size(), 4u);
    // The flag is up for a single call, while the new scale and capacity remain in force
    // afterwards. A flag left standing would tell the model to rescale again in the next year.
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
    std::vector<minecall> m3c, m4c;
    for (const minecall& c : s.minecalls)
        (c.tag == 3 ? m3c : m4c).push_back(c);
    ASSERT_EQ(m3c.size(), 4u);
    EXPECT_FALSE(m3c[0].discratechanged);
    EXPECT_TRUE(m3c[1].discratechanged);
    // The rate in force before the change has to be saved before it is overwritten. It keeps the
    // value 0.3 in the following calls too, when the flag is down again.
    EXPECT_EQ(m3c[1].discrateold, 0.3);
    EXPECT_EQ(m3c[1].discrate, 0.9);
    EXPECT_EQ(m3c[1].capacity, 12.0);
    EXPECT_FALSE(m3c[2].discratechanged);
    EXPECT_EQ(m3c[2].discrate, 0.9);
    EXPECT_EQ(m3c[2].discrateold, 0.3);
    for (const minecall& c : m4c) {
        EXPECT_FALSE(c.discratechanged);
        EXPECT_EQ(c.discrate, 0.3);
        EXPECT_EQ(c.capacity, -1.0);
    }
}

TEST(SimulationLoop, ChangerActsFromTheNextStepsDemand) {
    for (double change_year : {1952.0, 1952.5}) {
        scripts s;
        s.mines[1] = {{1, 1, 1, 1, 1, 1}, 6};
        ModelParameters p = flatdemand();
        // The second pass uses a year the clock never hits, so the changer must have no effect at
        // all.
        p.demand_changes = {{change_year, 0.1}};
        const auto r = s.run({}, {minerow(1, 1950)}, p);
        ASSERT_EQ(r.size(), 2u);
        const std::vector<float> demand = rates(r[1]);
        ASSERT_EQ(demand.size(), 8u);
        // start 1950, then the demand years 1951 .. 1957 of the steps
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(demand[i], 100.0f) << i;
        if (change_year == 1952.0) {
            // Index 4 is the demand of 1954. The step of 1952 works out the demand of 1953 before
            // the changer acts, so the growth first shows in the step of 1953: 100 x exp(0.1),
            // about 110.5, and then about 122.1 a year later.
            EXPECT_EQ(demand[4], static_cast<float>(std::exp(0.1) * 100.0));
            EXPECT_EQ(demand[5], static_cast<float>(std::exp(0.1) * std::exp(0.1) * 100.0));
        } else {
            EXPECT_EQ(demand[7], 100.0f);
        }
    }
}

TEST(SimulationLoop, SignalsOfTheAllMode) {
    scripts s;
    s.fields[1] = {{40, 40, 40}, {}};
    s.mines[2] = {{10, 10, 10}, 3};
    ModelParameters p = flatdemand();
    // Gains, factors and thresholds differ from one another so that a signal built with the wrong
    // one gives a different number.
    p.k2 = 0.5;
    p.k3 = 0.25;
    p.k4 = 0.1;
    p.k5 = 0.7;
    p.whendisc = 0.25;
    p.shortfallfloor = 0.5;
    p.oilfactor = 2.0;
    p.coalfactor = 3.0;
    p.shutoffpercent = 0.125;
    FieldRow f = fieldrow(1, 1950, "Oil");
    f.disruptions = {{1960, 1961, 1.0, 0.5}};
    s.run({f}, {minerow(2, 1950, "Coal")}, p);
    ASSERT_EQ(s.fieldcalls.size(), 3u);
    // In the first step there is no supply yet to compare with the demand, so the signal is 0.
    EXPECT_EQ(s.fieldcalls[0].wellgrowth, 0.0);
    EXPECT_EQ(s.fieldcalls[0].shutoffpercent, 0.125);
    EXPECT_EQ(s.fieldcalls[0].disruptions, 1u);
    // supply 50 against demand 100: shortfall 1
    EXPECT_EQ(s.fieldcalls[1].wellgrowth, 0.5 * 1.0 * 2.0);
    // The discovery signal responds to the shortfall above whendisc: 0.1 x 0.75 x 2 = 0.15. The
    // upgrade signal below uses shortfallfloor in the same way, 3 x 0.5 = 1.5, and upgraderate is
    // passed on without a fuel factor.
    EXPECT_EQ(s.fieldcalls[1].discgrowth, 0.1 * (1.0 - 0.25) * 2.0);
    ASSERT_EQ(s.minecalls.size(), 3u);
    EXPECT_EQ(s.minecalls[1].in.reservegrowth, 0.25 * 1.0 * 3.0);
    EXPECT_EQ(s.minecalls[1].in.upgradesignal, 3.0 * (1.0 - 0.5));
    EXPECT_EQ(s.minecalls[1].in.upgraderate, 0.7);
}

TEST(SimulationLoop, WarmupHoldsTheSignalsAtZero) {
    scripts s;
    s.fields[1] = {{40, 40, 40, 40}, {}};
    ModelParameters p = flatdemand();
    p.warmupyears = 2;
    s.run({fieldrow(1, 1950)}, {}, p);
    ASSERT_EQ(s.fieldcalls.size(), 4u);
    // The boundary of the warm-up: with 2 warm-up years the third call still gets 0, and the
    // fourth is the first with a signal, 60 / 40 = 1.5.
    EXPECT_EQ(s.fieldcalls[2].wellgrowth, 0.0);
    EXPECT_EQ(s.fieldcalls[3].wellgrowth, (100.0 - 40.0) / 40.0);
}

TEST(SimulationLoop, ComponentsMode) {
    scripts s;
    s.fields[1] = {{10, 10}, {}};
    s.fields[2] = {{60, 60}, {}};
    s.fields[3] = {{5, 5}, {}};
    s.mines[4] = {{25, 25}, 2};
    ModelParameters p = flatdemandrecycled();
    p.demandtype = "components";
    p.coalq = 0.0;  // coal 50 percent, gas 30, oil 20
    p.coallower = 50.0;
    p.gashigh = 30.0;
    p.gaslow = 30.0;
    p.oilfactor = 2.0;
    p.gasfactor = 4.0;
    p.coalfactor = 8.0;
    p.shortfallfloor = 0.25;
    std::string out;
    const auto r = s.run({fieldrow(1, 1950, "Oil"), fieldrow(2, 1950, "Gas"), fieldrow(3, 1950)},
                         {minerow(4, 1950, "Coal")}, p, &out);
    EXPECT_EQ(out, yearlines(1950, 1952));
    // Two steps of three fields, recorded in row order, so indices 3 to 5 are the second step.
    ASSERT_EQ(s.fieldcalls.size(), 6u);
    // second step: oil (20 - 10) / 10, gas (30 - 60) / 60, coal (50 - 25) / 25
    EXPECT_EQ(s.fieldcalls[3].wellgrowth, 1.0 * 1.0 * 2.0);
    EXPECT_EQ(s.fieldcalls[3].discgrowth, 1.0 * 1.0 * 2.0);
    // Too much gas gives a negative shortfall, and it is passed on as such: -0.5 x 4 = -2.
    EXPECT_EQ(s.fieldcalls[4].wellgrowth, 1.0 * -0.5 * 4.0);
    EXPECT_EQ(s.fieldcalls[5].wellgrowth, 0.0);  // no demand of its own
    EXPECT_EQ(s.fieldcalls[5].discgrowth, 0.0);
    ASSERT_EQ(s.minecalls.size(), 2u);
    EXPECT_EQ(s.minecalls[1].in.reservegrowth, 1.0 * 1.0 * 8.0);
    EXPECT_EQ(s.minecalls[1].in.upgradesignal, 8.0 * (1.0 - 0.25));
    // Four resources, four demand series and one recycling series, in that order.
    ASSERT_EQ(r.size(), 9u);
    EXPECT_EQ(r[4].key, "demandall+demandall+demandall+demandall+demandall+demandall");
    EXPECT_EQ(rates(r[4]), (std::vector<float>{100, 100, 100, 100}));
    EXPECT_EQ(r[5].key, "demandoil+demandoil+demandoil+demandoil+demandoil+demandoil");
    EXPECT_EQ(rates(r[5]), (std::vector<float>{20, 20, 20, 20}));
    EXPECT_EQ(r[6].key, "demandgas+demandgas+demandgas+demandgas+demandgas+demandgas");
    EXPECT_EQ(r[7].key, "demandcoal+demandcoal+demandcoal+demandcoal+demandcoal+demandcoal");
    EXPECT_EQ(rates(r[7]), (std::vector<float>{50, 50, 50, 50}));
    // only the mine's production enters the total supply
    EXPECT_EQ(r[8].key, "recycle+recycle+recycle+recycle+recycle+recycle");
    // The mine supplies 25 in the first step and 25 + 25 recycled in the second. The 75 of the
    // three fields is absent; with it the second point would be 100.
    EXPECT_EQ(rates(r[8]), (std::vector<float>{0, 25, 50}));
}

TEST(SimulationLoop, UnknownDemandTypeReportsAtEveryPoint) {
    scripts s;
    s.fields[1] = {{3}, {}};
    s.mines[2] = {{4}, 1};
    ModelParameters p = flatdemandrecycled();
    // "Oil" is valid as a fuel type but not as a demand type, so none of the branches on the
    // demand type applies.
    p.demandtype = "Oil";
    std::string out;
    const auto r = s.run({fieldrow(1, 1950)}, {minerow(2, 1950)}, p, &out);
    // Message 1 comes once before the loop and 9 once after it. Messages 4 and 6 belong to the
    // field and mine steps, so they are missing in 1951, when both resources have stopped. The
    // year is printed at the end of its step.
    EXPECT_EQ(out,
              "yo what demand type 1 ?? Oil\n"
              "yo what demand type 2 ?? Oil\n"
              "yo what demand type 3 ?? Oil\n"
              "yo what demand type 4 ?? Oil\n"
              "yo what demand type 5 ?? Oil\n"
              "yo what demand type 6 ?? Oil\n"
              "yo what demand type 7 ?? Oil\n"
              "yo what demand type 8 ?? Oil\n"
              "1950\n"
              "yo what demand type 2 ?? Oil\n"
              "yo what demand type 3 ?? Oil\n"
              "yo what demand type 5 ?? Oil\n"
              "yo what demand type 7 ?? Oil\n"
              "yo what demand type 8 ?? Oil\n"
              "1951\n"
              "yo what demand type 9 ?? Oil\n");
    // Neither a demand nor a recycling series is returned, although the parameters switch
    // recycling on.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].key, "F+c+r+m+t+1");
    EXPECT_EQ(r[1].key, "M+c+r+m+t+2");
    ASSERT_EQ(s.fieldcalls.size(), 1u);
    EXPECT_EQ(s.fieldcalls[0].wellgrowth, 0.0);
}

TEST(SimulationLoop, DisruptionChecksFieldsFirstEachNumberedInItsList) {
    scripts s;
    s.fields[1] = {{1}, {}};
    s.fields[2] = {{1}, {}};
    s.mines[3] = {{1}, 1};
    s.mines[4] = {{1}, 1};
    FieldRow f2 = fieldrow(2, 1950);
    // The first disruption ends in 2000, after the second starts in 1995; the message gives the
    // resource's number and those two years.
    f2.disruptions = {{1990, 2000, 1.0, 0.5}, {1995, 2005, 1.0, 0.5}};
    MineRow m3 = minerow(3, 1950);
    // Ends before it starts, which is reported without a resource number.
    m3.disruptions = {{1990, 1985, 1.0, 0.5}};
    MineRow m4 = minerow(4, 1950);
    m4.disruptions = {{2000, 2005, 1.0, 0.5}, {1990, 1995, 1.0, 0.5}};
    std::string out;
    s.run({fieldrow(1, 1950), f2}, {m3, m4}, flatdemand(), &out);
    // The second mine is number 2 although it is the fourth resource overall, so the numbering
    // restarts for the mines. The checks come before the first year is printed, and the run goes
    // on regardless.
    EXPECT_EQ(out,
              "the disruptions overlap incorrectly 2 2000 1995\n"
              "your disruptions make no sense\n"
              "the disruptions overlap incorrectly 2 2005 1990\n" +
                  yearlines(1950, 1951));
}

TEST(SimulationLoop, NoResourcesNoRun) {
    scripts s;
    std::string out;
    const auto r = s.run({}, {}, flatdemandrecycled(), &out);
    // Without resources there is no first year to start from, so not even a demand series comes
    // back.
    EXPECT_TRUE(r.empty());
    EXPECT_EQ(out, "");
}

TEST(SimulationLoop, FirstYearIsTheEarliestStart) {
    scripts s;
    s.fields[1] = {{1}, {}};
    s.mines[2] = {{1}, 1};
    s.mines[3] = {{1}, 1};
    std::string out;
    s.run({fieldrow(1, 1952)}, {minerow(2, 1953), minerow(3, 1951)}, flatdemand(), &out);
    // The earliest start, 1951, belongs to the last mine in the list. The latest start, 1953, plus
    // the extra step gives 1954.
    EXPECT_EQ(out, yearlines(1951, 1954));
}

// ------------------------------------------------------- set-up and results

TEST(ResourceSetup, FieldSlots) {
    FieldRow row;
    // Cutting toward zero gives -1950, and the delay of 3 makes it -1947; rounding down would give
    // -1948. The values below all differ, so two fields swapped in the copying would be noticed.
    row.startyear = -1950.7;  // whole part toward zero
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
    row.fueltype = "Gas";
    row.changes = {{1, 2, 3}};
    ModelParameters p;
    p.timedelay = 3;
    p.gasfactor = 1.5;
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
    EXPECT_EQ(f.typefactor, 1.5);
    EXPECT_TRUE(f.haschange);
    // The fuel name is matched with its capital letter: "gas" is no known fuel and falls back to a
    // factor of 1.
    row.fueltype = "gas";
    EXPECT_EQ(set_up_field(row, p).typefactor, 1.0);
}

TEST(ResourceSetup, MineFirstSizeAndAsymptote) {
    MineRow row = minerow(1000, 1950);
    row.earlypeak = 10.0;
    row.latepeak = 10.0;
    row.earlylife = 20.0;
    row.latelife = 30.0;
    row.rampup = 2.0;
    row.discrate = 0.2;
    row.capacity = 44;
    row.endyear = 2100;
    row.upgradeyears = 6;
    row.plateau = {3.0};
    ModelParameters p;
    p.timedelay = 1;
    // equal peaks: life is the mean, 25; size (25 - 2) x 10
    MineSlot m = set_up_mine(row, p);
    EXPECT_EQ(m.minestart, 1951.0);
    EXPECT_EQ(m.state.minepeak, 10.0);
    // The mean life is (20 + 30) / 2 = 25, less a ramp-up of 2, times the peak of 10.
    EXPECT_EQ(m.state.minesize, 230.0);
    EXPECT_EQ(m.state.reserves, 230.0);
    EXPECT_EQ(m.state.minesURR, 230.0);
    EXPECT_EQ(m.state.reservesbefore, 230.0);
    // The asymptote A solves 1000 = A - (A - 230) x exp(-0.2): a curve rising from the first
    // mine's 230 toward A passes the whole resource of 1000 after one unit. That makes A about
    // 4478, well above the resource.
    EXPECT_EQ(m.state.discasymptote, (std::exp(-0.2) * 230.0 - 1000.0) / (std::exp(-0.2) - 1));
    // The delay counts twice here, 1950 + 2 x 1, but once in minestart.
    EXPECT_EQ(m.state.lastprojyear, 1952);
    EXPECT_EQ(m.state.resourceproj, std::vector<double>{0.0});
    EXPECT_EQ(m.state.discrate, 0.2);
    EXPECT_EQ(m.state.discrateold, 0.2);
    EXPECT_EQ(m.state.capacity, 44);
    EXPECT_EQ(m.state.endyear, 2100);
    EXPECT_EQ(m.state.upgradeyears, 6);
    EXPECT_EQ(m.state.plateau, std::vector<double>{3.0});
    EXPECT_EQ(m.state.minestarget, 1.0);
    EXPECT_EQ(m.state.minesnow, 0.0);
    EXPECT_TRUE(m.state.active);
    EXPECT_TRUE(m.state.undisrupted);
    EXPECT_FALSE(m.state.discratechanged);
    EXPECT_FALSE(m.haschange);
    // capped at the resource
    row.resourceURR = 100.0;
    EXPECT_EQ(set_up_mine(row, p).state.minesize, 100.0);
    // a life of at most twice the ramp-up
    row.resourceURR = 1000.0;
    row.rampup = 12.5;
    // A life of 25 is exactly twice the ramp-up, which pins the boundary to this branch. The size
    // is 10; the other formula would give (25 - 12.5) x 10 = 125.
    EXPECT_EQ(set_up_mine(row, p).state.minesize, 10.0 * 25.0 / (2 * 12.5));
    // a fractional start rounds the last projection year up
    row.startyear = 1950.25;
    // 1950.25 + 2 = 1952.25, rounded up to 1953.
    EXPECT_EQ(set_up_mine(row, p).state.lastprojyear, 1953);
}

TEST(ResourceSetup, MinePeakFromTheCalendar) {
    // A resource this large keeps the cap on the first mine size out of play.
    MineRow row = minerow(1e6, 1970);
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
    // The delay enters once, giving 1972: tanh(-8 x 0.07) is about -0.508, so the peak is about 5
    // - 2 x 0.508 = 3.98.
    const double peak = (3.0 + 7.0) / 2 + (7.0 - 3.0) / 2 * std::tanh((1972.0 - 1980.0) * 0.07);
    // The life is interpolated on the logarithm of the peak: a peak of 3 gives 40 years and a peak
    // of 7 gives 15. Here it is about 31.6, and the mine size about 118.
    const double life = std::log10(peak / 7.0) / std::log10(3.0 / 7.0) * (40.0 - 15.0) + 15.0;
    EXPECT_EQ(m.state.minepeak, peak);
    EXPECT_EQ(m.state.minesize, (life - 2.0) * peak);
    EXPECT_GT(life, 15.0);
    EXPECT_LT(life, 40.0);
}

TEST(ResourceResults, StoredProductionAndSeries) {
    const std::vector<double> v = {1, 2, 3};
    EXPECT_EQ(stored_production(v, 1950, 1950), 1.0);
    EXPECT_EQ(stored_production(v, 1952, 1950), 3.0);
    // Past the end of the series the production is 0, not an error; the loop depends on this for
    // resources that stopped long ago.
    EXPECT_EQ(stored_production(v, 1953, 1950), 0.0);
    EXPECT_EQ(stored_production(v, 1951.5, 1950), 2.0);  // k 2.5, element 1
    EXPECT_EQ(stored_production(v, 1952.5, 1950), 0.0);  // k 3.5 > 3 elements

    MineRow row = minerow(1, 1950.5);
    ModelParameters p;
    MineSlot m = set_up_mine(row, p);
    // Set by hand so that the last projection year lies one past the stored values. The final
    // point of the series, index 2 of two elements, must then come out as 0.
    m.state.resourceproj = {4, 5};
    m.state.lastprojyear = 1953;
    const Series r = mine_series(row, m, 0);
    // from 1950, index trunc(Y - 1950.5): -0.5 and 0.5 both read element 0
    EXPECT_EQ(years(r), (std::vector<float>{1950, 1951, 1952, 1953}));
    EXPECT_EQ(rates(r), (std::vector<float>{4, 4, 5, 0}));
    EXPECT_EQ(r.key, row.key);
}

// ------------------------------------------------------------ the real models

FieldRow oilfield(double startyear) {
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
    // The words in the key do not decide the fuel. That is the job of fueltype, which stays at its
    // default here and is set by the tests that need it.
    f.key = "Asia+China+East+Oil+Conv+1";
    return f;
}

MineRow coalmine(double startyear) {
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

// Unlike the flat demand above, the upper and lower levels differ, the gains are not zero and
// recycling is on, so each part of the loop has an effect on the results.
ModelParameters runparams() {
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

// The counterpart of scripts::run for run_simulation, which supplies the real field and mine
// models itself.
std::vector<Series> runreal(const std::vector<FieldRow>& f, const std::vector<MineRow>& m,
                            const ModelParameters& p, std::string* out = nullptr) {
    testing::internal::CaptureStdout();
    std::vector<Series> r = run_simulation(f, m, p, Console{std::cout, std::cerr});
    const std::string text = testing::internal::GetCapturedStdout();
    if (out)
        *out = text;
    return r;
}

// Splits at newlines and drops the text after the last one, so an unfinished final line would not
// be counted.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
        v.push_back(text.substr(from, at - from));
    return v;
}

// Compares whole lines, so a year or message that is merely contained in a longer line does not
// count.
std::size_t countlines(const std::string& text, const std::string& line) {
    std::size_t n = 0;
    for (const std::string& l : lines(text))
        n += l == line;
    return n;
}

TEST(CompleteModel, ResultsInOrderWithTheirKeys) {
    std::string out;
    const auto r = runreal({oilfield(1950)}, {coalmine(1955)}, runparams(), &out);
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
    const std::size_t steps = countlines(out, "1950") + r[2].points.size() - 2;
    // The year 1950 is printed once, so steps is the number of demand points less one. A first
    // year printed twice or not at all would upset the equality as well.
    EXPECT_EQ(r[3].points.size(), steps);
    EXPECT_EQ(r[3].points[0].rate, 0.0f);
    EXPECT_EQ(r[3].points[1].rate, 0.0f);
    EXPECT_GT(r[3].points[2].rate, 0.0f);
    // Each step works out the demand of the year after it, so the demand series ends one year
    // beyond the last simulated year.
    EXPECT_EQ(r[2].points.back().year, r[3].points.back().year + 1);
    EXPECT_EQ(lines(out).back(), std::to_string(static_cast<int>(r[3].points.back().year)));
}

TEST(CompleteModel, EndingInTheSameStepGivesOneMoreStep) {
    FieldRow f = oilfield(1950);
    f.endyear = 1955;  // the step of simulated year 1954
    MineRow m = coalmine(1950);
    // The field's end year is compared with the step number, which runs one ahead of the simulated
    // year. That is why 1954 here and 1955 above mean the same step.
    m.endyear = 1954;
    std::string out;
    const auto r = runreal({f}, {m}, runparams(), &out);
    const std::vector<std::string> l = lines(out);
    ASSERT_GE(l.size(), 2u);
    EXPECT_EQ(l[l.size() - 2], "1954");
    EXPECT_EQ(l.back(), "1955");
    EXPECT_EQ(years(r[0]), (std::vector<float>{1950, 1951, 1952, 1953, 1954}));
    EXPECT_EQ(r[2].points.size(), 7u);  // 1950 .. 1956
}

TEST(CompleteModel, StartYears) {
    // a field from 1950.7 starts its series in 1950
    std::string out;
    const auto r = runreal({oilfield(1950.7)}, {coalmine(1949)}, runparams(), &out);
    EXPECT_EQ(r[0].points.front().year, 1950.0f);
    EXPECT_GT(r[0].points.front().rate, 0.0f);
    EXPECT_EQ(r[2].points.front().year, 1949.0f);
    // a mine from 1960 in 1960
    const auto m = runreal({oilfield(1950)}, {coalmine(1960)}, runparams());
    EXPECT_EQ(m[1].points.front().year, 1960.0f);
    EXPECT_GT(m[1].points.front().rate, 0.0f);

    ModelParameters p = runparams();
    p.timedelay = 2;
    const auto d = runreal({oilfield(1950)}, {coalmine(1950)}, p, &out);
    EXPECT_EQ(lines(out).front(), "1950");
    // 1950 + 2 x 2 = 1954 for both kinds of resource, while the clock itself starts undelayed in
    // 1950.
    EXPECT_EQ(d[0].points.front().year, 1954.0f);
    EXPECT_EQ(d[1].points.front().year, 1954.0f);
    EXPECT_GT(d[1].points.front().rate, 0.0f);
}

TEST(CompleteModel, FractionalFirstYearIsPrintedAsSuch) {
    std::string out;
    const auto r = runreal({oilfield(1900.5)}, {}, runparams(), &out);
    const std::vector<std::string> l = lines(out);
    ASSERT_GE(l.size(), 3u);
    EXPECT_EQ(l[0], "1900.5");
    EXPECT_EQ(l[1], "1901.5");
    EXPECT_EQ(l[2], "1902.5");
    // The field's series is in whole years; the demand series, next in the list as there are no
    // mines, keeps the fraction.
    EXPECT_EQ(r[0].points.front().year, 1900.0f);
    EXPECT_EQ(r[1].points[1].year, 1901.5f);
}

TEST(CompleteModel, ComponentsMode) {
    FieldRow oil = oilfield(1950);
    oil.fueltype = "Oil";
    FieldRow other = oilfield(1950);
    other.key = "Asia+China+East+Oil+Conv+3";
    MineRow coal = coalmine(1950);
    coal.fueltype = "Coal";
    ModelParameters p = runparams();
    p.demandtype = "components";
    std::string out;
    const auto r = runreal({oil, other}, {coal}, p, &out);
    ASSERT_EQ(r.size(), 8u);
    EXPECT_EQ(r[3].key, "demandall+demandall+demandall+demandall+demandall+demandall");
    EXPECT_EQ(r[4].key, "demandoil+demandoil+demandoil+demandoil+demandoil+demandoil");
    EXPECT_EQ(r[5].key, "demandgas+demandgas+demandgas+demandgas+demandgas+demandgas");
    EXPECT_EQ(r[6].key, "demandcoal+demandcoal+demandcoal+demandcoal+demandcoal+demandcoal");
    EXPECT_EQ(r[7].key, "recycle+recycle+recycle+recycle+recycle+recycle");
    for (std::size_t i = 0; i < r[3].points.size(); ++i) {
        // The sum is in floats and compared exactly, so the order of the additions matters: coal,
        // then gas, then oil.
        EXPECT_EQ(r[3].points[i].rate,
                  r[6].points[i].rate + r[5].points[i].rate + r[4].points[i].rate);
    }
    // the resource of no fuel type of its own gets no signals: it runs as
    // with every gain 0
    ModelParameters still = p;
    still.k2 = 0;
    still.k4 = 0;
    const auto alone = runreal({other}, {}, still);
    // The field under test is listed first so that its series is at index 0 in both runs.
    const auto withothers = runreal({other, oil}, {coal}, p);
    EXPECT_EQ(rates(alone[0]), rates(withothers[0]));
}

TEST(CompleteModel, ChangerActsFromTheFollowingDemandYear) {
    const ModelParameters p = runparams();
    ModelParameters changed = p;
    changed.demand_changes = {{1960.0, 0.05}};
    ModelParameters offyear = p;
    offyear.demand_changes = {{1960.5, 0.05}};
    const auto base = runreal({oilfield(1950)}, {coalmine(1950)}, p);
    const auto c = runreal({oilfield(1950)}, {coalmine(1950)}, changed);
    const auto o = runreal({oilfield(1950)}, {coalmine(1950)}, offyear);
    const std::vector<SeriesPoint>& bd = base[2].points;
    const std::vector<SeriesPoint>& cd = c[2].points;
    ASSERT_GT(bd.size(), 13u);
    ASSERT_GT(cd.size(), 13u);
    // Index 11 is 1961, the demand worked out in the step of 1960 before the changer acts. 1962 is
    // the first year that may differ.
    for (std::size_t i = 0; i <= 11; ++i)
        EXPECT_EQ(cd[i].rate, bd[i].rate) << bd[i].year;
    EXPECT_EQ(cd[12].year, 1962.0f);
    EXPECT_GT(cd[12].rate, bd[12].rate);
    // A change year between two simulated years must leave each of the series untouched, not just
    // the demand.
    for (std::size_t k = 0; k < base.size(); ++k)
        EXPECT_EQ(rates(o[k]), rates(base[k]));
}

TEST(CompleteModel, UnknownDemandType) {
    ModelParameters p = runparams();
    p.demandtype = "everything";
    std::string out;
    const auto r = runreal({oilfield(1950)}, {coalmine(1952)}, p, &out);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].key, "Asia+China+East+Oil+Conv+1");
    EXPECT_EQ(r[1].key, "Asia+China+East+Coal+Open+2");
    const std::vector<std::string> l = lines(out);
    EXPECT_EQ(l.front(), "yo what demand type 1 ?? everything");
    EXPECT_EQ(l.back(), "yo what demand type 9 ?? everything");
    EXPECT_EQ(countlines(out, "yo what demand type 1 ?? everything"), 1u);
    EXPECT_EQ(countlines(out, "yo what demand type 9 ?? everything"), 1u);
    // Message 2 appears once per step, so its count stands in for the number of steps in the
    // checks that follow.
    const std::size_t steps = countlines(out, "yo what demand type 2 ?? everything");
    EXPECT_GT(steps, 2u);
    for (const char* n : {"3", "5", "7", "8"}) {
        EXPECT_EQ(countlines(out, std::string("yo what demand type ") + n + " ?? everything"),
                  steps)
            << n;
    }
    // one message 4 per field step the model took: one series value each
    EXPECT_EQ(countlines(out, "yo what demand type 4 ?? everything"), r[0].points.size());
    const std::size_t minesteps = countlines(out, "yo what demand type 6 ?? everything");
    EXPECT_GT(minesteps, 0u);
    // The mine starts in 1952 and so misses the steps of 1950 and 1951, which leaves at most steps
    // - 2.
    EXPECT_LT(minesteps, steps - 1);
}

}  // namespace
}  // namespace depletion
