// A whole run on a small run folder made from the input bytes: the bytes
// choose the parameters and up to two field and two mine rows (names,
// numbers, optional cells, change triples and disruptions), with now and
// then an awkward cell ("0", "-1", "NA", empty, text). Values stay in ranges
// that keep a run short, so that the fuzzer spends its time on many runs;
// the bounds of runs that cannot end are tried by the bad-input tests.
//
// The run is the driver's: the three readers, run_simulation, every writer.
// Every series must hold one point per year, in order, and every output
// file must be written.

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "driver/aggregates.h"
#include "driver/interaction.h"
#include "driver/paths.h"
#include "driver/raw_outputs.h"
#include "fuzz/fuzzsupport.h"
#include "simulation/run_simulation.h"
#include "simulation/tables.h"

using namespace depletion;
namespace fs = std::filesystem;

namespace {

std::string number(double x) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", x);
    return text;
}

class cells {
  public:
    explicit cells(FuzzedDataProvider& in) : in_(in) {}

    // A value in [lo, hi], or now and then an awkward cell.
    std::string value(double lo, double hi) {
        const std::uint8_t mode = in_.ConsumeIntegral<std::uint8_t>();
        if (mode >= 244) {
            static const char* const awkward[] = {"0", "-1", "NA", "", "abc", "1e-9"};
            return awkward[mode % 6];
        }
        return plain(lo, hi);
    }
    std::string plain(double lo, double hi) {
        return number(lo + (hi - lo) * in_.ConsumeProbability<double>());
    }
    std::string whole(int lo, int hi) { return std::to_string(in_.ConsumeIntegralInRange(lo, hi)); }
    // An optional cell: absent ("NA") or a value.
    std::string optional(double lo, double hi) { return in_.ConsumeBool() ? "NA" : value(lo, hi); }
    // A capacity: none, or one that a well or mine of these ranges fits in
    // (one below every well or mine keeps the resource trying for 10,000
    // years, which the bad-input tests try).
    std::string capacity(double lo, double hi) { return in_.ConsumeBool() ? "NA" : plain(lo, hi); }
    std::string name() {
        static const char* const names[] = {"Asia", "Europe", "Oil", "Coal", "Gas", "1",
                                            "a/b",  "..",     "%",   "x+y",  "",    "Asia"};
        return names[in_.ConsumeIntegralInRange<std::size_t>(0, 11)];
    }
    bool chance() { return in_.ConsumeIntegralInRange(0, 3) == 0; }

  private:
    FuzzedDataProvider& in_;
};

std::string interaction(cells& c) {
    // shutoffpercent, timedelay, initdemand, kDD, maxdemand, k1 .. k5 (with
    // whendisc between k4 and k5), shortfallfloor, warmupyears, the demand
    // curve, recycling.
    const std::string values[24] = {
        c.value(0.02, 0.5),  c.whole(0, 4),      c.value(0.1, 5),    c.value(-0.05, 0.1),
        c.value(0.5, 10),    c.value(-0.5, 0.5), c.value(-0.5, 0.5), c.value(-0.5, 0.5),
        c.value(-0.5, 0.5),  c.value(0, 0.5),    c.value(0, 1),      c.value(0, 1),
        c.value(0, 10),      c.value(1, 100),    c.value(0, 10),     c.value(0, 0.2),
        c.value(1900, 2050), c.value(0.1, 10),   c.value(0.1, 5),    c.whole(0, 20),
        c.value(0, 0.5),     c.value(0, 0.5),    c.value(0, 0.2),    c.value(1900, 2100)};
    std::string text;
    for (const std::string& v : values)
        text += "label," + v + "\n";
    return text;
}

// Cells 17 onwards: end year, capacity, change triple, disruptions.
std::string tail(cells& c, int start, double lo, double hi) {
    std::string row = "," + (c.chance() ? "NA" : std::to_string(start + 10 + start % 200));
    row += "," + c.capacity(lo, hi);
    if (c.chance()) {
        // A change never lowers the capacity below what is committed: that
        // too keeps a resource trying for 10,000 years.
        row += "," + std::to_string(start + start % 97) + "," + c.optional(0.5, 500) + "," +
               c.capacity(hi, 3 * hi);
        const int disruptions = c.chance() ? 2 : c.chance() ? 1 : 0;
        for (int d = 0; d < disruptions; ++d) {
            const int from = start + (start * (d + 3)) % 120;
            row += "," + std::to_string(from) + "," + std::to_string(from + d * 3 + start % 5) +
                   "," + c.value(0, 1.5);
        }
    }
    return row;
}

std::string names(cells& c) {
    std::string row = c.name();
    for (int i = 1; i < 6; ++i)
        row += "," + c.name();
    return row;
}

std::string fieldrow(cells& c) {
    const int start = std::stoi(c.whole(1850, 2000));
    // startyear, wellsscale, rampup, peakfraction, declinefraction,
    // URRexponent, maxwellURR, totalwells, numberfields, sizeshape,
    // resourceURR.
    std::string row = names(c) + "," + std::to_string(start) + "," + c.value(1, 500) + "," +
                      c.value(0, 5) + "," + c.value(0.01, 0.3) + "," + c.value(0.1, 0.9) + "," +
                      c.value(0.1, 1.5) + "," + c.value(0.5, 20) + "," + c.value(1, 300) + "," +
                      c.value(1, 6) + "," + c.value(0.5, 3) + "," + c.value(10, 3000);
    return row + tail(c, start, 20, 500);
}

std::string minerow(cells& c) {
    const int start = std::stoi(c.whole(1850, 2000));
    // startyear, earlypeak, latepeak, earlylife, latelife, peakmidyear,
    // peaksteepness, discrate, rampup, upgradeyears, resourceURR. The mine
    // sizes (peak rates, lives, ramp-up) stay plain and the resource small:
    // a resource of a million tiny mines is a run of minutes.
    std::string row = names(c) + "," + std::to_string(start) + "," + c.plain(0.1, 3) + "," +
                      c.plain(0.1, 3) + "," + c.plain(10, 80) + "," + c.plain(10, 80) + "," +
                      c.value(1900, 2050) + "," + c.value(0, 0.2) + "," + c.value(0.5, 20) + "," +
                      c.plain(0.5, 3) + "," + c.value(0, 10) + "," + c.value(10, 1000);
    return row + tail(c, start, 10, 300);
}

// One point per whole year, in order (the writers rely on it).
bool consecutive(const Series& series) {
    for (std::size_t k = 1; k < series.points.size(); ++k)
        if (series.points[k].year != series.points[k - 1].year + 1)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::silence();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    cells c(in);
    const fs::path run = fuzzing::scratch() / "run";
    fs::remove_all(run);
    fs::create_directories(run / "Inputs");

    fuzzing::writetext(run / "Inputs" / "Interaction.csv", interaction(c));
    std::string field = "header\n";
    for (int n = in.ConsumeIntegralInRange(0, 2); n > 0; --n)
        field += fieldrow(c) + "\n";
    std::string mine = "header\n";
    for (int n = in.ConsumeIntegralInRange(0, 2); n > 0; --n)
        mine += minerow(c) + "\n";
    fuzzing::writetext(run / "Inputs" / "Field.csv", field);
    fuzzing::writetext(run / "Inputs" / "Mine.csv", mine);

    // The driver's sequence.
    const std::string folder = run.string();
    const std::string inputs = join_path(folder, "Inputs");
    const ParameterFile parameters =
        read_parameter_file(join_path(inputs, "Interaction.csv"), std::cout);
    DEPLETION_FUZZ_CHECK(parameters.opened && parameters.lines == 24);
    const std::vector<MineRow> mines = read_mine_table(join_path(inputs, "Mine.csv"));
    const std::vector<FieldRow> fields =
        read_field_table(join_path(inputs, "Field.csv"), std::cout);
    if (mines.empty() && fields.empty())
        return 0;
    const SimulationOutcome outcome =
        run_simulation(fields, mines, parameters.params, Console{std::cout, std::cerr});
    const std::string& stopped = outcome.stop_notice;
    const std::vector<Series>& results = outcome.series;
    DEPLETION_FUZZ_CHECK(results.size() >= fields.size() + mines.size() || !stopped.empty());
    for (const Series& series : results)
        DEPLETION_FUZZ_CHECK(consecutive(series));

    const OutputBasis basis = output_basis(results);
    bool complete = write_raw_files(folder, results, std::cout);
    complete = write_summary(folder, results, basis, std::cout) && complete;
    complete = write_country_tables(folder, results, basis, std::cout) && complete;
    complete = write_mineral_tables(folder, results, basis, std::cout) && complete;
    DEPLETION_FUZZ_CHECK(complete);
    return 0;
}
