/*
 * Checks the CSV files written from a list of result series, mostly by comparing their exact text:
 * raw outputs, country and continent tables, mineral tables. A test builds its series by hand and
 * passes them to writeall, which runs the writers in a fixed order on one run folder and gathers
 * their messages. The test then reads files back and compares them with rows put together from
 * header, cells and six. Failures are provoked by putting a folder or a plain file in the way
 * before writeall runs.
 */
#include "driver/aggregates.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/driver/test_series.h"
#include "tests/support/scratch_folder.h"

namespace depletion {
namespace {

// A regular key has six parts joined by '+': continent, country, region, mineral, type and number.
// The demand and recycling series carry one name in all six, so demandall counts as a country, a
// continent and a mineral alike and gets a file in each of the three folders.
std::string six(const std::string& name) {
    return name + "+" + name + "+" + name + "+" + name + "+" + name + "+" + name;
}

// The name written into n cells.
std::string cells(const std::string& name, int n) {
    // The comma after the last cell lets the numbers follow directly. Six cells fill the columns
    // from Continent to Number, five do so after a continent name, and seven fill URR as well, as
    // in the Demand and Recycle rows, which show no sum.
    std::string text;
    for (int i = 0; i < n; ++i)
        text += name + ",";
    return text;
}

// Both years are included, so header(2000, 2000) has one year column. The header ends without a
// comma, whereas the data rows end with one.
std::string header(int first, int last) {
    std::string text = "Continent,Country,Region,Mineral,Type,Number,URR,Peak Year,Peak Rate";
    for (int year = first; year <= last; ++year) {
        text += ',';
        text += std::to_string(year);
    }
    return text + "\n";
}

class aggregates : public testing::RunFolderTest {
  protected:
    // Writes every output of a run from the given result list.
    bool writeall(const std::vector<Series>& results) {
        std::ostringstream out;
        // Worked out once from the whole list and shared by the summary, country and mineral
        // writers; the raw files do without it.
        basis = output_basis(results);
        bool ok = write_raw_files(run(), results, out);
        // The call stands to the left of "&& ok" so that it runs even after a failed step. The
        // other way round, && would skip it, and the tests of partial failures would miss the
        // files of the later steps.
        ok = write_summary(run(), results, basis, out) && ok;
        // Marks where the country step's messages begin. They reach up to mineralconsole, and the
        // mineral step's messages run from there to the end.
        countryconsole = out.str().size();
        ok = write_country_tables(run(), results, basis, out) && ok;
        mineralconsole = out.str().size();
        ok = write_mineral_tables(run(), results, basis, out) && ok;
        console = out.str();
        return ok;
    }
    // Searches backwards for n + 1 newlines: the first ends the last line, the last one found
    // stands just before the wanted lines. For "a\nb\n" and n = 1 it finds positions 3 and 1 and
    // returns "b\n". When a search finds nothing, the whole text is returned.
    std::string lastlines(const std::string& relative, int n) {
        const std::string text = get(relative);
        std::size_t at = text.size();
        // Without at > 0, at - 1 would wrap round to the greatest size_t and the search would
        // start again from the end.
        for (int i = 0; i <= n && at != std::string::npos && at > 0; ++i) {
            at = text.rfind('\n', at - 1);
        }
        return at == std::string::npos ? text : text.substr(at + 1);
    }

    OutputBasis basis;
    std::string console;
    std::size_t countryconsole = 0;
    std::size_t mineralconsole = 0;
};

// The plain case through all tables. China's total has 3 + 5 = 8 in 1992, from its coal and gas
// series, and a URR of 6 + 5 = 11.
TEST_F(aggregates, countriesContinentsAndMinerals) {
    const std::vector<Series> results = {
        series("Asia+China+R1+Coal+Open+1", 1990, {1, 2, 3}),
        series("Europe+UK+Y+Coal+Deep+1", 1991, {4, 4}),
        series("Asia+China+R2+Gas+Deep+2", 1992, {5}),
        series(six("demandall"), 1990, {10, 11, 12}),
    };
    EXPECT_TRUE(writeall(results));
    EXPECT_EQ(console, "");
    const std::string h = header(1990, 1992);
    // 33 is 10 + 11 + 12. The demand series covers all years of the table, so its own row and the
    // total row below it read the same, and the demandall files hold this row twice.
    const std::string demandrow = cells("demandall", 6) + "33,1992,12,10,11,12,\n";
    // Production leaves demand out: China's 11 and the UK's 8 make 19, and the years are 1, 2 + 4
    // = 6 and 8 + 4 = 12.
    const std::string closing = cells("Production", 6) + "19,1992,12,1,6,12,\n" +
                                cells("Demand", 7) + "1992,12,10,11,12,\n";

    // A series row leaves the years before its start blank, as China's gas row does for 1990 and
    // 1991. A total row writes 0 for a year without output, as the UK's does for 1990.
    EXPECT_EQ(get("Outputs/Countries/China.csv"),
              h + "Asia,China,R1,Coal,Open,1,6,1992,3,1,2,3,\n" +
                  "Asia,China,R2,Gas,Deep,2,5,1992,5,,,5,\n" + cells("China", 6) +
                  "11,1992,8,1,2,8,\n");
    // Equal greatest values: the earlier year; the first column is always taken first.
    EXPECT_EQ(get("Outputs/Countries/UK.csv"), h + "Europe,UK,Y,Coal,Deep,1,8,1991,4,,4,4,\n" +
                                                   cells("UK", 6) + "8,1991,4,0,4,4,\n");
    EXPECT_EQ(get("Outputs/Countries/demandall.csv"), h + demandrow + demandrow);
    EXPECT_EQ(get("Outputs/Continents/Asia.csv"), h + "Asia," + cells("China", 5) +
                                                      "11,1992,8,1,2,8,\n" + cells("Asia", 6) +
                                                      "11,1992,8,1,2,8,\n");
    EXPECT_EQ(get("Outputs/Continents/Europe.csv"), h + "Europe," + cells("UK", 5) +
                                                        "8,1991,4,0,4,4,\n" + cells("Europe", 6) +
                                                        "8,1991,4,0,4,4,\n");
    EXPECT_EQ(get("Outputs/Continents/demandall.csv"), h + demandrow + demandrow);
    // No recycling series: the Demand row follows the Production row.
    EXPECT_EQ(get("Outputs/Countries.csv"), h + cells("China", 6) + "11,1992,8,1,2,8,\n" +
                                                cells("UK", 6) + "8,1991,4,0,4,4,\n" + closing);
    EXPECT_EQ(get("Outputs/Continents.csv"), h + cells("Asia", 6) + "11,1992,8,1,2,8,\n" +
                                                 cells("Europe", 6) + "8,1991,4,0,4,4,\n" +
                                                 closing);

    // A mineral file has one row per type, summed over the countries, and no rows for single
    // series. The coal total is 1, 2 + 4 = 6 and 3 + 4 = 7.
    EXPECT_EQ(get("Outputs/Minerals/Coal.csv"), h + cells("Deep", 6) + "8,1991,4,0,4,4,\n" +
                                                    cells("Open", 6) + "6,1992,3,1,2,3,\n" +
                                                    cells("Coal", 6) + "14,1992,7,1,6,7,\n");
    EXPECT_EQ(get("Outputs/Minerals/Gas.csv"),
              h + cells("Deep", 6) + "5,1992,5,0,0,5,\n" + cells("Gas", 6) + "5,1992,5,0,0,5,\n");
    EXPECT_EQ(get("Outputs/Minerals/demandall.csv"), h + demandrow + demandrow);
    // The Demand row is the same as in the country table.
    EXPECT_EQ(get("Outputs/Minerals.csv"), h + cells("Coal", 6) + "14,1992,7,1,6,7,\n" +
                                               cells("Gas", 6) + "5,1992,5,0,0,5,\n" + closing);
}

TEST_F(aggregates, recycleRowStandsBetweenProductionAndDemand) {
    const std::vector<Series> results = {
        series("Asia+China+R1+Coal+Open+1", 2000, {3, 1}),
        series(six("demandall"), 2000, {5, 6}),
        series(six("recycle"), 2000, {0, 0.5f}),
    };
    EXPECT_TRUE(writeall(results));
    const std::string closing = cells("Production", 6) + "4,2000,3,3,1,\n" + cells("Recycle", 7) +
                                "2001,0.5,0,0.5,\n" + cells("Demand", 7) + "2001,6,5,6,\n";
    EXPECT_EQ(lastlines("Outputs/Countries.csv", 3), closing);
    EXPECT_EQ(lastlines("Outputs/Continents.csv", 3), closing);
    EXPECT_EQ(lastlines("Outputs/Minerals.csv", 3), closing);
    // The whole file is compared here, which shows that demandall and recycle get no continent
    // rows of their own.
    EXPECT_EQ(get("Outputs/Continents.csv"),
              header(2000, 2001) + cells("Asia", 6) + "4,2000,3,3,1,\n" + closing);
}

// Russia is first met under Asia, so its two European series are marked as being in the wrong
// continent. Its own file still sums all three, 2 + 4 + 3 = 9, but neither continent receives any
// of it.
TEST_F(aggregates, countryInTwoContinentsCountsInNoContinent) {
    const std::vector<Series> results = {
        series("Asia+Russia+W+Oil+C+1", 1990, {1, 1}),
        series("Europe+Russia+E+Oil+C+2", 1990, {2, 2}),
        series("Europe+Russia+E2+Oil+C+3", 1990, {3}),
        series("Europe+France+P+Oil+C+1", 1990, {5, 0}),
    };
    EXPECT_TRUE(writeall(results));
    const std::string h = header(1990, 1991);
    const std::string marker = "ISSUES EXISTS THIS IS THE WRONG CONTINENT: ";
    // The third series ends in 1990 and its row stops there: years after the end get no cell at
    // all, unlike the blanks before a late start. The total counts them as nothing, so 1991 is 1 +
    // 2 = 3.
    EXPECT_EQ(get("Outputs/Countries/Russia.csv"),
              h + "Asia,Russia,W,Oil,C,1,2,1990,1,1,1,\n" + marker +
                  "Europe,Russia,E,Oil,C,2,4,1990,2,2,2,\n" + marker +
                  "Europe,Russia,E2,Oil,C,3,3,1990,3,3,\n" + cells("Russia", 6) +
                  "9,1990,6,6,3,\n");
    // A continent without a country: all-zero sums take the first year as peak year.
    EXPECT_EQ(get("Outputs/Continents/Asia.csv"), h + cells("Asia", 6) + "0,1990,0,0,0,\n");
    EXPECT_EQ(get("Outputs/Continents/Europe.csv"), h + "Europe," + cells("France", 5) +
                                                        "5,1990,5,5,0,\n" + cells("Europe", 6) +
                                                        "5,1990,5,5,0,\n");
    // Production is summed over the countries, France's 5 and Russia's 9. In the continent table
    // it is therefore greater than the continent rows above it, which add up to 5.
    const std::string SeriesPoint = cells("Production", 6) + "14,1990,11,11,3,\n";
    EXPECT_EQ(get("Outputs/Countries.csv"), h + cells("France", 6) + "5,1990,5,5,0,\n" +
                                                cells("Russia", 6) + "9,1990,6,6,3,\n" +
                                                SeriesPoint);
    EXPECT_EQ(get("Outputs/Continents.csv"), h + cells("Asia", 6) + "0,1990,0,0,0,\n" +
                                                 cells("Europe", 6) + "5,1990,5,5,0,\n" +
                                                 SeriesPoint);
}

// A key that does not split into six parts belongs to no country, yet it is met again while each
// country file is written.
TEST_F(aggregates, oddKeysLeaveAFragmentInEveryCountryFile) {
    const std::vector<Series> results = {
        series("Asia+China+R+Coal+T+1", 1990, {1}),
        series("bad+key", 1990, {2}),
        series("Asia+Japan+R+Coal+T+2", 1990, {3}),
    };
    EXPECT_TRUE(writeall(results));
    // One message for China's file and one for Japan's.
    EXPECT_EQ(console.substr(countryconsole, mineralconsole - countryconsole),
              "odd the title is wrong: bad+key\nodd the title is wrong: bad+key\n");
    EXPECT_EQ(console.size(), mineralconsole);  // the mineral tables pass it over silently
    const std::string h = header(1990, 1990);
    // The fragment is written at the key's place in the list and has no line end, so the next row
    // sticks to it: China's total row here, Japan's series row in the other file.
    EXPECT_EQ(get("Outputs/Countries/China.csv"),
              h + "Asia,China,R,Coal,T,1,1,1990,1,1,\nodd,the,title,is,wrong,bad+key," +
                  cells("China", 6) + "1,1990,1,1,\n");
    EXPECT_EQ(get("Outputs/Countries/Japan.csv"), h + "odd,the,title,is,wrong,bad+key," +
                                                      "Asia,Japan,R,Coal,T,2,3,1990,3,3,\n" +
                                                      cells("Japan", 6) + "3,1990,3,3,\n");
    // The odd series adds nothing to the total: 1 + 3 = 4, without its 2.
    EXPECT_EQ(lastlines("Outputs/Minerals.csv", 1), cells("Production", 6) + "4,1990,4,4,\n");
}

// X stands before X2 and A before B, whatever their order in the list. X2 begins with X but is a
// mineral of its own, so its 1 is not in X's 2 + 3 + 4 = 9.
TEST_F(aggregates, mineralTypesInByteOrder) {
    const std::vector<Series> results = {
        series("W+C+R+X2+A+1", 2000, {1}),
        series("W+C+R+X+B+1", 2000, {2}),
        series("W+C+R+X+A+1", 2000, {3}),
        series("W+C+R+X+A+2", 2000, {4}),
    };
    EXPECT_TRUE(writeall(results));
    const std::string h = header(2000, 2000);
    EXPECT_EQ(get("Outputs/Minerals/X.csv"), h + cells("A", 6) + "7,2000,7,7,\n" + cells("B", 6) +
                                                 "2,2000,2,2,\n" + cells("X", 6) + "9,2000,9,9,\n");
    EXPECT_EQ(get("Outputs/Minerals/X2.csv"),
              h + cells("A", 6) + "1,2000,1,1,\n" + cells("X2", 6) + "1,2000,1,1,\n");
    EXPECT_EQ(get("Outputs/Minerals.csv"), h + cells("X", 6) + "9,2000,9,9,\n" + cells("X2", 6) +
                                               "1,2000,1,1,\n" + cells("Production", 6) +
                                               "10,2000,10,10,\n");
}

// Parts of a key become file names, where a separator or a name of "." or ".." would lead to
// another folder. Separators and "%" are written as percent codes, and so are the dots of a name
// that is just "." or "..". The dots in "../up" stay, since they lead nowhere once the slash is
// gone.
TEST_F(aggregates, namesNeverPlaceAFileOutsideItsFolder) {
    const std::vector<Series> results = {
        series("../up+a/b+R+../m+T+1", 2000, {1}),
        series("..+..+R+.+T+2", 2000, {2}),
        series("x\\y+%+R+M+T+3", 2000, {3}),
    };
    EXPECT_TRUE(writeall(results));
    // A name that climbed out of the run folder would leave a second entry beside it.
    for (const auto& entry : std::filesystem::directory_iterator(root())) {
        EXPECT_EQ(entry.path().filename(), "run");
    }
    for (const auto& entry : std::filesystem::directory_iterator(path(""))) {
        EXPECT_EQ(entry.path().filename(), "Outputs");
    }
    for (const char* file :
         {"Outputs/Raw_Outputs/..%2Fup+a%2Fb+R+..%2Fm+T+1.csv", "Outputs/Countries/a%2Fb.csv",
          "Outputs/Countries/%2E%2E.csv", "Outputs/Countries/%25.csv",
          "Outputs/Continents/..%2Fup.csv", "Outputs/Continents/%2E%2E.csv",
          "Outputs/Continents/x%5Cy.csv", "Outputs/Minerals/..%2Fm.csv", "Outputs/Minerals/%2E.csv",
          "Outputs/Minerals/M.csv"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(path(file))) << file;
    }
    // The names inside the files stay as they are.
    EXPECT_NE(get("Outputs/Countries/a%2Fb.csv").find("\na/b,a/b,"), std::string::npos);
}

TEST_F(aggregates, unwritableMineralFolderLosesOnlyTheMineralFiles) {
    // With a plain file in the folder's place, no file can be opened below it.
    put("Outputs/Minerals", "a file where the folder should be");
    const std::vector<Series> results = {
        series("Asia+China+R+Coal+T+1", 2000, {1}),
        series("Asia+China+R+Gas+T+1", 2000, {2}),
        series(six("demandall"), 2000, {3}),
    };
    EXPECT_FALSE(writeall(results));
    const std::string folder = path("Outputs/Minerals/").string();
    // One report per mineral file, in byte order, where capitals come before the small d of
    // demandall.
    EXPECT_EQ(console.substr(mineralconsole), "doh\n" + folder + "Coal.csv\ndoh\n" + folder +
                                                  "Gas.csv\ndoh\n" + folder + "demandall.csv\n");
    EXPECT_EQ(console.size() - console.substr(mineralconsole).size(), mineralconsole);
    // This table lies beside the blocked folder, and its sums do not depend on the mineral files
    // having been opened, so it is complete.
    EXPECT_EQ(get("Outputs/Minerals.csv"), header(2000, 2000) + cells("Coal", 6) + "1,2000,1,1,\n" +
                                               cells("Gas", 6) + "2,2000,2,2,\n" +
                                               cells("Production", 6) + "3,2000,3,3,\n" +
                                               cells("Demand", 7) + "2000,3,3,\n");
    for (const char* file :
         {"Outputs/Raw_Summary.csv", "Outputs/Countries.csv", "Outputs/Continents.csv",
          "Outputs/Countries/China.csv", "Outputs/Countries/demandall.csv",
          "Outputs/Continents/Asia.csv", "Outputs/Continents/demandall.csv",
          "Outputs/Raw_Outputs/Asia+China+R+Coal+T+1.csv"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(path(file))) << file;
    }
}

TEST_F(aggregates, unopenableCountryFileIsLeftOutOfEveryTotal) {
    // A folder of the same name keeps the file from being opened for writing.
    std::filesystem::create_directories(path("Outputs/Countries/China.csv"));
    const std::vector<Series> results = {
        series("Asia+China+R+Coal+T+1", 2000, {1}),
        series("Asia+India+R+Coal+T+1", 2000, {2}),
    };
    EXPECT_FALSE(writeall(results));
    EXPECT_EQ(console.substr(countryconsole, mineralconsole - countryconsole),
              "doh\n" + path("Outputs/Countries/China.csv").string() + "\n");
    const std::string h = header(2000, 2000);
    const std::string SeriesPoint = cells("Production", 6) + "2,2000,2,2,\n";
    // Only India's 2 is left: a country whose file cannot be opened gets no row and adds nothing
    // to its continent or to Production, which would otherwise be 3.
    EXPECT_EQ(get("Outputs/Countries.csv"), h + cells("India", 6) + "2,2000,2,2,\n" + SeriesPoint);
    EXPECT_EQ(get("Outputs/Continents.csv"), h + cells("Asia", 6) + "2,2000,2,2,\n" + SeriesPoint);
    // The mineral tables count every series.
    EXPECT_EQ(lastlines("Outputs/Minerals.csv", 1), cells("Production", 6) + "3,2000,3,3,\n");
}

TEST_F(aggregates, unopenableCountryTableLeavesContinentHeadersOnly) {
    std::filesystem::create_directories(path("Outputs/Countries.csv"));
    const std::vector<Series> results = {series("Asia+China+R+Coal+T+1", 2000, {1})};
    EXPECT_FALSE(writeall(results));
    // The country step gives up at this table, so a single report appears and no country file is
    // created.
    EXPECT_EQ(console.substr(countryconsole, mineralconsole - countryconsole),
              "doh\n" + path("Outputs/Countries.csv").string() + "\n");
    // The single continent file already has its header but gets no rows, while the combined
    // continent table stays empty, even without a header.
    EXPECT_EQ(get("Outputs/Continents/Asia.csv"), header(2000, 2000));
    EXPECT_EQ(get("Outputs/Continents.csv"), "");
    EXPECT_FALSE(exists("Outputs/Countries/China.csv"));
}

TEST_F(aggregates, unopenableContinentFilesAreReportedWhenOpened) {
    std::filesystem::create_directories(path("Outputs/Continents/Asia.csv"));
    std::filesystem::create_directories(path("Outputs/Continents.csv"));
    const std::vector<Series> results = {series("Asia+China+R+Coal+T+1", 2000, {1}),
                                         series("odd", 2000, {1})};
    EXPECT_FALSE(writeall(results));
    // The reports come before the country step's own lines.
    EXPECT_EQ(console.substr(countryconsole, mineralconsole - countryconsole),
              "doh\n" + path("Outputs/Continents/Asia.csv").string() + "\ndoh\n" +
                  path("Outputs/Continents.csv").string() + "\nodd the title is wrong: odd\n");
    // The country table does not need the continent files: China's 1 still arrives, and the odd
    // key's 1 is left out as usual.
    EXPECT_EQ(lastlines("Outputs/Countries.csv", 1), cells("Production", 6) + "1,2000,1,1,\n");
}

}  // namespace
}  // namespace depletion
