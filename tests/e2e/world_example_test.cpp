// The golden run of the bundled world example (examples/world), checked
// against what can be derived by hand from its inputs. The run itself is
// compared byte for byte with these files by the golden runner
// (golden_test.cpp, case tests/e2e/cases/world/, whose inputs.txt names
// examples/world/Inputs); the tests here read the golden files only.
//
// How the golden files were checked (the tests below keep checking them, so
// a regenerated set that breaks one of these fails):
// - the console holds the run folder, the eleven parameter echo lines, one
//   line per Field.csv row (its cell count and 1, accepted), the single
//   end-year line of the Groningen field and the simulated years, and
//   nothing else: no warning;
// - every resource without an end year is exhausted: its series ends at 0
//   and its total in Raw_Summary.csv is its resourceURR; the end years cut
//   their resources where the model says (a field's last year is the year
//   before its end year, a mine produces in its end year and not after);
// - the capacities bind: the series reach them and never pass them;
// - in the warm-up years the demand series is initdemand x e^(kDD n) times
//   the demand curve, recomputed here from Interaction.csv;
// - the first points of the first mine (UK coal, 1800) and of the first well
//   (USA oil, 1860), and the first recycled amount (1810), recomputed here
//   from the profile formulas;
// - the Production, Recycle and Demand rows of the three tables agree with
//   the series they are made of.
// - the whole golden set (console and every file) is byte for byte what the
//   independent Python implementation in tests/crosscheck/ writes for the
//   same run folder.
// The curves themselves were inspected as charts (depletion-plot): rising
// production that follows demand, peaks and declines, with the disruptions
// of 1973-1975, 1979-1981 and 1990-1991 visible.
//
// To regenerate after an intended change of the model or of the example:
// DEPLETION_REGENERATE_GOLDEN=1 build/e2e_tests --gtest_filter='cases/golden.*/world',
// then review the diff and the charts before committing it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;
using depletion::testing::read_file;

namespace {

const fs::path kExample = fs::path(DEPLETION_SOURCE_DIR) / "examples/world";
const fs::path kGolden = fs::path(DEPLETION_SOURCE_DIR) / "tests/e2e/cases/world/expected";

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        result.push_back(line);
    return result;
}

std::vector<std::string> cells(const std::string& line) {
    std::vector<std::string> result;
    std::string cell;
    for (char c : line) {
        if (c == ',') {
            result.push_back(cell);
            cell.clear();
        } else {
            cell += c;
        }
    }
    result.push_back(cell);
    return result;
}

// A value as the program prints a result point: a 32-bit float, six digits.
std::string printed(double value) {
    std::ostringstream out;
    out << static_cast<float>(value);
    return out.str();
}

// The data rows of an input table, split into cells.
std::vector<std::vector<std::string>> inputrows(const std::string& table) {
    std::vector<std::vector<std::string>> rows;
    const std::vector<std::string> all = lines(read_file(kExample / "Inputs" / table));
    for (std::size_t i = 1; i < all.size(); ++i)
        if (!all[i].empty())
            rows.push_back(cells(all[i]));
    return rows;
}

std::string keyof(const std::vector<std::string>& row) {
    return row[0] + "+" + row[1] + "+" + row[2] + "+" + row[3] + "+" + row[4] + "+" + row[5];
}

bool absent(const std::vector<std::string>& row, std::size_t cell) {
    return row.size() <= cell || row[cell].empty() || row[cell] == "NA";
}

// The 24 values of Interaction.csv, by line.
std::vector<double> parameters() {
    std::vector<double> values;
    for (const std::string& line : lines(read_file(kExample / "Inputs/Interaction.csv")))
        values.push_back(std::strtod(cells(line)[1].c_str(), nullptr));
    return values;
}

// One golden raw series: year -> the rate as printed, and as a number.
struct series {
    std::map<int, std::string> text;
    std::map<int, double> value;
};

series goldenseries(const std::string& key) {
    series s;
    for (const std::string& line :
         lines(read_file(kGolden / "Outputs/Raw_Outputs" / (key + ".csv")))) {
        const std::vector<std::string> c = cells(line);
        const int year = std::atoi(c[0].c_str());
        s.text[year] = c[1];
        s.value[year] = std::strtod(c[1].c_str(), nullptr);
    }
    return s;
}

// The rows of a golden table by their first cell; the year columns as numbers.
struct table {
    int firstyear = 0;
    std::map<std::string, std::vector<std::string>> rows;
};

table goldentable(const std::string& name) {
    table t;
    const std::vector<std::string> all = lines(read_file(kGolden / "Outputs" / name));
    t.firstyear = std::atoi(cells(all.at(0)).at(9).c_str());
    for (std::size_t i = 1; i < all.size(); ++i) {
        std::vector<std::string> c = cells(all[i]);
        t.rows[c[0]] = c;
    }
    return t;
}

double yearcell(const std::vector<std::string>& row, std::size_t column) {
    return row.size() > 9 + column ? std::strtod(row[9 + column].c_str(), nullptr) : 0.0;
}

TEST(worldgolden, consoleHoldsNoWarning) {
    const std::vector<std::string> out = lines(read_file(kGolden / "stdout.txt"));
    const std::vector<std::string> echo = {"shutoffpercent 0.05",
                                           "timedelay 0",
                                           "initdemand 0.05",
                                           "kDD 0.03",
                                           "maxdemand 1",
                                           "k1 0.3",
                                           "k2 0.5",
                                           "k3 0.3",
                                           "k4 0.1",
                                           "whendisc 0.05",
                                           "k5 0.05"};
    ASSERT_GT(out.size(), 1 + echo.size());
    EXPECT_EQ(out[0], "run");
    for (std::size_t i = 0; i < echo.size(); ++i)
        EXPECT_EQ(out[1 + i], echo[i]);

    std::size_t at = 1 + echo.size();
    for (const std::vector<std::string>& row : inputrows("Field.csv"))
        EXPECT_EQ(out.at(at++), std::to_string(row.size()) + " 1");

    // Then one line per simulated year, from the earliest start year on, and
    // the end-year line of the Groningen field (step 2024, end year 2024, 61
    // years of production) in the step of 2023.
    int year = 1800;
    for (; at < out.size(); ++at, ++year) {
        if (year == 2023) {
            EXPECT_EQ(out[at], "2024 2024 61");
            ++at;
        }
        ASSERT_LT(at, out.size());
        EXPECT_EQ(out[at], std::to_string(year));
    }
    EXPECT_GT(year, 2100);
}

TEST(worldgolden, resourcesWithoutEndYearProduceTheirWholeURR) {
    std::map<std::string, std::vector<std::string>> summary;
    for (const std::string& line : lines(read_file(kGolden / "Outputs/Raw_Summary.csv"))) {
        const std::vector<std::string> c = cells(line);
        summary[c[0] + "+" + c[1] + "+" + c[2] + "+" + c[3] + "+" + c[4] + "+" + c[5]] = c;
    }
    int checked = 0;
    for (const char* tablename : {"Field.csv", "Mine.csv"}) {
        for (const std::vector<std::string>& row : inputrows(tablename)) {
            if (!absent(row, 17))
                continue;
            const std::string key = keyof(row);
            ASSERT_EQ(summary.count(key), 1u) << key;
            const double URR = std::strtod(row[16].c_str(), nullptr);
            const double total = std::strtod(summary[key][6].c_str(), nullptr);
            EXPECT_NEAR(total, URR, 1e-5 * URR) << key;
            const series s = goldenseries(key);
            EXPECT_EQ(s.value.rbegin()->second, 0.0) << key;
            ++checked;
        }
    }
    EXPECT_GE(checked, 68);
}

TEST(worldgolden, endYearsStopProduction) {
    // A field stops in the step whose next year is the end year: its series
    // ends with the year before.
    const series groningen = goldenseries("Europe+Netherlands+Groningen+Gas+Onshore+1");
    EXPECT_EQ(groningen.value.rbegin()->first, 2023);
    EXPECT_GT(groningen.value.at(2023), 0.0);

    // A mine produces in its end year and nothing after it.
    const series rhineland = goldenseries("Europe+Germany+Rhineland+Coal+Lignite+1");
    EXPECT_GT(rhineland.value.at(2030), 0.0);
    const series ruhr = goldenseries("Europe+Germany+Ruhr+Coal+Hard+1");
    EXPECT_GT(ruhr.value.at(2018), 0.0);
    for (const series* s : {&rhineland, &ruhr}) {
        const int endyear = s == &ruhr ? 2018 : 2030;
        for (const auto& [year, rate] : s->value) {
            if (year > endyear) {
                EXPECT_EQ(rate, 0.0) << year;
            }
        }
    }
}

TEST(worldgolden, capacitiesHold) {
    // Each of these capacities binds: the series reaches it and never passes it.
    struct ceiling {
        const char* key;
        int firstyear;
        int lastyear;
        double capacity;
    };
    const ceiling ceilings[] = {
        {"MiddleEast+SaudiArabia+Ghawar+Oil+Conventional+1", 0, 9999, 22.6},
        {"Eurasia+Russia+WestSiberia+Gas+Conventional+1", 0, 9999, 32},
        {"MiddleEast+Qatar+NorthField+Gas+Conventional+1", 0, 2026, 10},  // until its change
        {"MiddleEast+Qatar+NorthField+Gas+Conventional+1", 0, 9999, 16},
        {"Asia+China+Shanxi+Coal+Hard+1", 0, 9999, 85},
        {"Europe+Germany+Rhineland+Coal+Lignite+1", 0, 9999, 1.2},
    };
    for (const ceiling& c : ceilings) {
        double highest = 0;
        for (const auto& [year, rate] : goldenseries(c.key).value) {
            if (year < c.firstyear || year > c.lastyear)
                continue;
            EXPECT_LE(rate, c.capacity * (1 + 1e-6)) << c.key << " " << year;
            highest = std::max(highest, rate);
        }
        EXPECT_GT(highest, 0.98 * c.capacity) << c.key;
    }
}

// The first-year output of the first mine of a Mine.csv row that starts in
// the first simulated year: the peak rate of the peak-rate curve in that
// year, and the ramp area up to half a year, R x 0.5^2 / (2 x rampup).
double firstmineoutput(const std::vector<std::string>& row) {
    auto number = [&row](int cell) { return std::strtod(row[cell].c_str(), nullptr); };
    const double startyear = number(6), earlypeak = number(7), latepeak = number(8);
    const double peakmidyear = number(11), steepness = number(12), rampup = number(14);
    const double minepeak =
        (earlypeak + latepeak) / 2 +
        (latepeak - earlypeak) / 2 * std::tanh((startyear - peakmidyear) * steepness);
    return 0.5 * 0.5 * minepeak / (2 * rampup);
}

double demandcurve(const std::vector<double>& p, double T) {
    return p[14] + (p[13] - p[14]) /
                       std::pow(1 + p[17] * std::exp(-p[15] * p[18] * (T - p[16])), 1 / p[18]);
}

TEST(worldgolden, warmupDemandIsTheCurveTimesGrowingLevels) {
    const std::vector<double> p = parameters();
    const double initdemand = p[2], kDD = p[3], k1 = p[5], warmupyears = p[12];
    const series demand =
        goldenseries("demandall+demandall+demandall+demandall+demandall+demandall");
    // The demand of the first year and of the year after each warm-up step,
    // whose shortfall counts as zero: the level only grows by e^kDD.
    double level = initdemand;
    int checked = 0;
    for (int n = 0; n <= static_cast<int>(warmupyears) + 1; ++n) {
        if (n > 0)
            level = (std::exp(kDD) - k1 * 0.0) * level;
        const int T = 1800 + n;
        EXPECT_EQ(demand.text.at(T), printed(level * demandcurve(p, T))) << T;
        ++checked;
    }
    EXPECT_EQ(checked, 22);
    // The first year after the warm-up reacts to a real shortfall.
    EXPECT_NE(demand.text.at(1822), printed((std::exp(kDD) * level) * demandcurve(p, 1822)));
}

TEST(worldgolden, firstPointsFollowTheProfiles) {
    // UK coal, the earliest resource (1800): one mine in its first year.
    const std::vector<std::string> uk = inputrows("Mine.csv").at(0);
    ASSERT_EQ(keyof(uk), "Europe+UK+Yorkshire+Coal+Hard+1");
    const series coal = goldenseries(keyof(uk));
    EXPECT_EQ(coal.text.at(1800), printed(firstmineoutput(uk)));
    EXPECT_EQ(coal.text.at(1800), "0.000833366");

    // USA oil (1860): the first field of 20 holds F(1/20) of the size law; its
    // first well, (1/maxwells)^URRexponent of the field, is larger than
    // maxwellURR and so has that size; with a 1-year ramp it delivers
    // peakfraction x size x 0.5^2 / 2 in its first year.
    const std::vector<std::string> usa = inputrows("Field.csv").at(0);
    ASSERT_EQ(keyof(usa), "NorthAmerica+USA+Lower48+Oil+Conventional+1");
    auto number = [&usa](int cell) { return std::strtod(usa[cell].c_str(), nullptr); };
    const double URR = number(16), k = number(15), N = number(14), totalwells = number(13);
    const double maxwellURR = number(12), exponent = number(11), peakfraction = number(9);
    const double fieldURR = URR * (1 - std::exp(-k * std::pow(1 / N, 2))) / (1 - std::exp(-k));
    const double maxwells = std::ceil(fieldURR / URR * totalwells);
    EXPECT_EQ(maxwells, 159);
    const double firstwell = std::pow(1 / maxwells, exponent) * fieldURR;
    EXPECT_GT(firstwell, maxwellURR);
    const double peakrate = maxwellURR * peakfraction;
    const series oil = goldenseries(keyof(usa));
    EXPECT_EQ(oil.text.at(1860), printed(peakrate * 0.25 / 2));
    EXPECT_EQ(oil.text.at(1860), "0.01");
}

TEST(worldgolden, recyclingStartsAfterItsLag) {
    const std::vector<double> p = parameters();
    const double lag = p[19], low = p[20], high = p[21], rate = p[22], mid = p[23];
    ASSERT_EQ(lag, 10);
    const series recycle = goldenseries("recycle+recycle+recycle+recycle+recycle+recycle");
    for (int year = 1800; year < 1810; ++year)
        EXPECT_EQ(recycle.value.at(year), 0.0) << year;
    // In 1810 the recycled share of that year times the whole supply of
    // 1800, which is the first UK mine's output alone.
    const double supply1800 = firstmineoutput(inputrows("Mine.csv").at(0));
    const double share = (high + low) / 2 + (high - low) / 2 * std::tanh((1810 - mid) * rate);
    EXPECT_EQ(recycle.text.at(1810), printed(share * supply1800));
}

TEST(worldgolden, closingRowsAgreeWithTheirSeries) {
    const table countries = goldentable("Countries.csv");
    const table continents = goldentable("Continents.csv");
    const table minerals = goldentable("Minerals.csv");
    // The three tables close with the same Demand and Recycle rows, and the
    // country and continent tables with the same Production row.
    for (const char* row : {"Production", "Recycle", "Demand"}) {
        ASSERT_EQ(countries.rows.count(row), 1u) << row;
        EXPECT_EQ(countries.rows.at(row), continents.rows.at(row)) << row;
    }
    EXPECT_EQ(countries.rows.at("Demand"), minerals.rows.at("Demand"));
    EXPECT_EQ(countries.rows.at("Recycle"), minerals.rows.at("Recycle"));

    // The Demand row is the demand series, year by year.
    const series demand =
        goldenseries("demandall+demandall+demandall+demandall+demandall+demandall");
    const std::vector<std::string>& demandrow = countries.rows.at("Demand");
    for (const auto& [year, text] : demand.text)
        EXPECT_EQ(demandrow.at(9 + static_cast<std::size_t>(year - countries.firstyear)), text);

    // Production is the sum of the country rows, and of the mineral rows.
    const std::vector<std::string>& SeriesPoint = countries.rows.at("Production");
    const std::size_t years = SeriesPoint.size() - 10;  // the row ends with a comma
    for (std::size_t column = 0; column < years; ++column) {
        double bycountry = 0, bymineral = 0;
        for (const auto& [name, row] : countries.rows)
            if (name != "Production" && name != "Recycle" && name != "Demand")
                bycountry += yearcell(row, column);
        for (const auto& [name, row] : minerals.rows)
            if (name != "Production" && name != "Recycle" && name != "Demand")
                bymineral += yearcell(row, column);
        const double total = yearcell(SeriesPoint, column);
        EXPECT_NEAR(bycountry, total, 1e-5 * total + 1e-9) << column;
        EXPECT_NEAR(yearcell(minerals.rows.at("Production"), column), total, 1e-5 * total + 1e-9)
            << column;
        EXPECT_NEAR(bymineral, total, 1e-5 * total + 1e-9) << column;
    }
}

}  // namespace
