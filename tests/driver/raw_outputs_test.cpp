/*
 * Checks the way from simulated series to the output tables. output_basis() derives the statistics
 * and name sets from the series, write_raw_files() writes one file of year,value lines per series,
 * and write_summary() uses the basis to write one row per series under common year columns. The
 * rawoutputs fixture runs the three in that order and keeps the results and console text. The
 * later tests use OutputFile directly to show that a file takes its final name only through a
 * successful close().
 */
#include "driver/raw_outputs.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "driver/atomic_file.h"
#include "driver/table_writer.h"
#include "tests/driver/test_series.h"
#include "tests/support/scratch_folder.h"

namespace depletion {
namespace {

// Built from six names like any other key, so it gets a normal summary row and also appears in the
// name sets.
const std::string kdemand = "demandall+demandall+demandall+demandall+demandall+demandall";

class rawoutputs : public testing::RunFolderTest {
  protected:
    // Runs the whole output step and returns true only if both writers succeed. The basis comes
    // first because write_summary() needs it.
    bool writeboth(const std::vector<Series>& results) {
        std::ostringstream out;
        basis = output_basis(results);
        stats = basis.stats;
        bool ok = write_raw_files(run(), results, out);
        // The call stands before "&& ok" so that the summary is written even when a raw file
        // failed; the other way round it would be skipped.
        ok = write_summary(run(), results, basis, out) && ok;
        console = out.str();
        return ok;
    }

    OutputBasis basis;
    SeriesStatistics stats;
    std::string console;
};

TEST_F(rawoutputs, rawFilesAndSummaryRows) {
    // The first years differ on purpose: the common columns run from 1990 to 1996, the last year
    // being 1993 + 4 - 1.
    const std::vector<Series> results = {
        series("Asia+China+R+Coal+Open+1", 1993, {1, 4, 4, 2}),  // equal peaks: the earliest
        series("Europe+UK+Y+Coal+Deep+1", 1990, {0, -1, 0}),     // nothing above 0
        series(kdemand, 1990, {600000, 500000.25f, 3, 0.1f, 1.5e-5f}),
    };
    EXPECT_TRUE(writeboth(results));
    EXPECT_EQ(console, "");
    EXPECT_EQ(get("Outputs/Raw_Outputs/Asia+China+R+Coal+Open+1.csv"),
              "1993,1\n1994,4\n1995,4\n1996,2\n");
    EXPECT_EQ(get("Outputs/Raw_Outputs/Europe+UK+Y+Coal+Deep+1.csv"), "1990,0\n1991,-1\n1992,0\n");
    EXPECT_EQ(get("Outputs/Raw_Outputs/" + kdemand + ".csv"),
              "1990,600000\n1991,500000\n1992,3\n1993,0.1\n1994,1.5e-05\n");

    EXPECT_EQ(stats.minfirstyear, 1990.0f);
    EXPECT_EQ(stats.maxlastyear, 1996.0f);
    // The sums are spelled in float and in the order of the points, because the comparison is
    // exact and another order or type could round differently.
    EXPECT_EQ(stats.seriesURR,
              std::vector<float>({11, 0 + -1.0f + 0, 600000.0f + 500000.25f + 3 + 0.1f + 1.5e-5f}));
    // The second series has no point above 0, so its peak year and rate stay 0.
    EXPECT_EQ(stats.seriespeakyear, std::vector<float>({1994, 0, 1990}));
    EXPECT_EQ(stats.seriespeakrate, std::vector<float>({4, 0, 600000}));
    EXPECT_EQ(stats.seriesfirstyear, std::vector<float>({1993, 1990, 1990}));
    EXPECT_EQ(stats.serieslastyear, std::vector<float>({1996, 1992, 1994}));

    // The China row starts in 1993 and so has three empty cells for 1990 to 1992. Rows are not
    // padded at the end: the UK row stops after 1992. The demand total of about 1100003 shows as
    // 1.1e+06 with six digits.
    EXPECT_EQ(get("Outputs/Raw_Summary.csv"),
              "Continent,Country,Region,Mineral,Type,Number,URR,Peak Year,Peak Rate,"
              "1990,1991,1992,1993,1994,1995,1996\n"
              "Asia,China,R,Coal,Open,1,11,1994,4,,,,1,4,4,2,\n"
              "Europe,UK,Y,Coal,Deep,1,-1,0,0,0,-1,0,\n"
              "demandall,demandall,demandall,demandall,demandall,demandall,1.1e+06,1990,600000,"
              "600000,500000,3,0.1,1.5e-05,\n");
    EXPECT_EQ(basis.names.continents, std::set<std::string>({"Asia", "Europe", "demandall"}));
    EXPECT_EQ(basis.names.countries, std::set<std::string>({"China", "UK", "demandall"}));
    EXPECT_EQ(basis.names.minerals, std::set<std::string>({"Coal", "demandall"}));
    EXPECT_EQ(basis.names.mineral_types,
              std::set<std::string>({"Coal+Deep", "Coal+Open", "demandall+demandall"}));
}

TEST_F(rawoutputs, leadingEmptyCellsFollowTheYearDifference) {
    // A first year 2.5 after the earliest one gets three empty cells.
    const std::vector<Series> results = {series("A+B+C+D+E+1", 1990, {1, 1, 1, 1}),
                                         series("A+B+C+D+E+2", 1992.5f, {7})};
    EXPECT_TRUE(writeboth(results));
    const std::string summary = get("Outputs/Raw_Summary.csv");
    // The three empty cells stand for 1990, 1991 and 1992, so the value of 1992.5 falls into the
    // 1993 column.
    EXPECT_NE(summary.find("\nA,B,C,D,E,2,7,1992.5,7,,,,7,\n"), std::string::npos) << summary;
}

// The five marker words and the whole key fill the six name columns, so the numbers that follow
// stay under their headings.
TEST_F(rawoutputs, keysThatAreNotSixNamesGetTheMarkerRow) {
    const std::vector<Series> results = {series("A+B+C+D+E+F+G", 2000, {1}),
                                         series("short", 2000, {2}),
                                         series("X+Y+Z+M+T+1", 2001, {3})};
    EXPECT_TRUE(writeboth(results));
    EXPECT_EQ(console, "odd the title is wrong: A+B+C+D+E+F+G\nodd the title is wrong: short\n");
    EXPECT_EQ(get("Outputs/Raw_Summary.csv"),
              "Continent,Country,Region,Mineral,Type,Number,URR,Peak Year,Peak Rate,2000,2001\n"
              "odd,the,title,is,wrong,A+B+C+D+E+F+G,1,2000,1,1,\n"
              "odd,the,title,is,wrong,short,2,2000,2,2,\n"
              "X,Y,Z,M,T,1,3,2001,3,,3,\n");
    // Keys that do not split into six names add nothing to the name sets, though their raw files
    // are still written.
    EXPECT_EQ(basis.names.countries, std::set<std::string>({"Y"}));
    EXPECT_EQ(basis.names.mineral_types, std::set<std::string>({"M+T"}));
    EXPECT_TRUE(exists("Outputs/Raw_Outputs/short.csv"));
}

// The empty series start in 2000 and 2005, on both sides of the real data. If they counted, the
// columns would run wider than 2003 to 2004. Their rows hold zeros and no year cells.
TEST_F(rawoutputs, seriesWithoutPointsTakesNoPartInTheYears) {
    const std::vector<Series> results = {series("A+B+C+D+E+1", 2000, {}),
                                         series("A+B+C+D+E+2", 2003, {2, 3}),
                                         series("A+B+C+D+E+3", 2005, {})};
    EXPECT_TRUE(writeboth(results));
    EXPECT_EQ(stats.minfirstyear, 2003.0f);
    EXPECT_EQ(stats.maxlastyear, 2004.0f);
    EXPECT_EQ(get("Outputs/Raw_Outputs/A+B+C+D+E+1.csv"), "");
    EXPECT_EQ(get("Outputs/Raw_Summary.csv"),
              "Continent,Country,Region,Mineral,Type,Number,URR,Peak Year,Peak Rate,2003,2004\n"
              "A,B,C,D,E,1,0,0,0,\n"
              "A,B,C,D,E,2,5,2004,3,2,3,\n"
              "A,B,C,D,E,3,0,0,0,\n");
}

TEST_F(rawoutputs, unopenableRawFileKeepsTheSummaryAligned) {
    // A folder standing at the file's name makes it impossible to open for writing.
    std::filesystem::create_directories(path("Outputs/Raw_Outputs/A+B+C+D+E+1.csv"));
    const std::vector<Series> results = {series("A+B+C+D+E+1", 1999, {5}),
                                         series("A+B+C+D+E+2", 2000, {6})};
    EXPECT_FALSE(writeboth(results));
    EXPECT_EQ(console, "doh\n" + path("Outputs/Raw_Outputs/A+B+C+D+E+1.csv").string() + "\n");
    EXPECT_EQ(get("Outputs/Raw_Outputs/A+B+C+D+E+2.csv"), "2000,6\n");
    // The series whose raw file failed still has its row, so the second row keeps its own
    // statistics.
    EXPECT_EQ(get("Outputs/Raw_Summary.csv"),
              "Continent,Country,Region,Mineral,Type,Number,URR,Peak Year,Peak Rate,1999,2000\n"
              "A,B,C,D,E,1,5,1999,5,5,\n"
              "A,B,C,D,E,2,6,2000,6,,6,\n");
}

TEST_F(rawoutputs, missingOutputFoldersAreCreated) {
    const std::vector<Series> results = {series("A+B/x+C+D+E+1", 1999, {5})};
    EXPECT_TRUE(writeboth(results));
    // Unescaped, the slash in the country name would point into a subfolder.
    EXPECT_EQ(get("Outputs/Raw_Outputs/A+B%2Fx+C+D+E+1.csv"), "1999,5\n");
    EXPECT_TRUE(exists("Outputs/Raw_Summary.csv"));
}

TEST_F(rawoutputs, unopenableSummaryKeepsTheNameSets) {
    // With a file in place of Outputs no folder can be made, so both raw files and the summary
    // fail, reported in the order they are written.
    put("Outputs", "a file where the folder should be");
    const std::vector<Series> results = {series("A+B+C+D+E+1", 1999, {5}),
                                         series("A+B+C+D+E+2", 1999, {5})};
    EXPECT_FALSE(writeboth(results));
    const std::string raw = path("Outputs/Raw_Outputs/A+B+C+D+E+").string();
    EXPECT_EQ(console, "doh\n" + raw + "1.csv\ndoh\n" + raw + "2.csv\ndoh\n" +
                           path("Outputs/Raw_Summary.csv").string() + "\n");
    // The names come from the keys, not from the summary as it is written.
    EXPECT_EQ(basis.names.countries, std::set<std::string>({"B"}));
    EXPECT_EQ(stats.seriesURR.size(), 2u);
}

// A file size limit makes the writes fail (the signal it sends ignored, as
// a batch system may have it): the loss is reported once, at close, and the
// file of that name keeps what it held, with no temporary file left beside it.
class outputfile : public testing::RunFolderTest {};

TEST_F(outputfile, lostWritesAreReportedAtCloseAndLeaveTheOldFile) {
    put("Outputs/Raw_Summary.csv", "the earlier run's table\n");
    const std::string name = path("Outputs/Raw_Summary.csv").string();
    std::ostringstream out;
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // The default action of SIGXFSZ ends the process. Ignored, it lets the write fail with an
    // error that OutputFile can report.
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Just the soft limit is lowered; the hard limit stays, so the old value can be restored
    // without privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    OutputFile big(name, out);
    // Results are stored and checked later, because the limit holds for the whole process, and an
    // ASSERT that failed here would return with it still in force.
    const bool opened = big.isopen();
    big.stream() << std::string(100000, 'x');
    const bool closed = big.close();
    const bool again = big.close();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_TRUE(opened);
    EXPECT_FALSE(closed);
    EXPECT_FALSE(again);  // reported once
    EXPECT_EQ(out.str(), "doh\n" + name + "\n");
    EXPECT_EQ(get("Outputs/Raw_Summary.csv"), "the earlier run's table\n");
    // One entry in the folder means that the old table is there and no temporary file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path("Outputs")),
                            std::filesystem::directory_iterator()),
              1);
}

// A file is in place only once it is closed: until then its name holds what
// it held, and a file never closed is not put in place at all.
TEST_F(outputfile, inPlaceOnlyWhenClosed) {
    put("Outputs/Minerals.csv", "old\n");
    std::ostringstream out;
    {
        OutputFile file(path("Outputs/Minerals.csv").string(), out);
        file.stream() << "new\n";
        // The flush sends the bytes out of the buffer, so the old content seen next is not merely
        // due to buffering.
        file.stream().flush();
        EXPECT_EQ(get("Outputs/Minerals.csv"), "old\n");
        EXPECT_TRUE(file.close());
        EXPECT_EQ(get("Outputs/Minerals.csv"), "new\n");
    }
    {
        // The inner scope ends without close(), so the destructor has to discard the text and
        // remove the temporary file before the checks below.
        OutputFile unfinished(path("Outputs/Minerals.csv").string(), out);
        unfinished.stream() << "cut short";
    }
    EXPECT_EQ(get("Outputs/Minerals.csv"), "new\n");
    EXPECT_FALSE(std::filesystem::exists(partial_name(path("Outputs/Minerals.csv").string())));
    EXPECT_EQ(out.str(), "");
}

// A symbolic link at the name is replaced; the file it points to is not
// written.
TEST_F(outputfile, linkIsReplacedNotWrittenThrough) {
    put("elsewhere.txt", "the user's\n");
    std::filesystem::create_directories(path("Outputs"));
    // Relative to Outputs/, so the link leads to elsewhere.txt in the run folder.
    std::filesystem::create_symlink("../elsewhere.txt", path("Outputs/Minerals.csv"));
    std::ostringstream out;
    OutputFile file(path("Outputs/Minerals.csv").string(), out);
    file.stream() << "table\n";
    EXPECT_TRUE(file.close());
    EXPECT_FALSE(std::filesystem::is_symlink(path("Outputs/Minerals.csv")));
    EXPECT_EQ(get("Outputs/Minerals.csv"), "table\n");
    EXPECT_EQ(get("elsewhere.txt"), "the user's\n");
}

TEST(partialname, besideTheFileAndNeverAnOutputName) {
    EXPECT_EQ(partial_name("run/Outputs/Minerals.csv"), "run/Outputs/.Minerals.csv.partial");
    // With ".csv" this is 254 characters, which fits the usual limit of 255 for a file name, but
    // the leading dot and ".partial" would make it 263. Such names get a short form instead: 2 for
    // "a/", 9 for ".partial-" and 16 more.
    const std::string longname(250, 'n');
    const std::string partial = partial_name("a/" + longname + ".csv");
    EXPECT_EQ(partial.rfind("a/.partial-", 0), 0u);
    EXPECT_EQ(partial.size(), 2 + 9 + 16u);
    // The two names differ only near their end, so the short form must depend on the whole name; a
    // plain cut would make them share one temporary file.
    EXPECT_NE(partial_name("a/" + longname + "x.csv"), partial);
}

}  // namespace
}  // namespace depletion
