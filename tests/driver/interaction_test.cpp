/*
 * Checks how a parameter file of "name,value" lines becomes a ParameterFile, and what is echoed on
 * the way. The tests mostly start from 24 good lines, change some of them by index and pass them
 * to the fixture's read(), which writes a scratch file, parses it and keeps the echoed text in
 * echo. The next read() overwrites echo, so a test has to compare or copy it first. Indices count
 * from 0: lines[12] is the 13th line of the file.
 */
#include "driver/interaction.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace depletion {
namespace {

// Value k belongs to line k. No two values are equal, so a value that lands in the wrong field
// shows up as a mismatch. The first 19 go to single fields, the last five to the recycling vector.
const std::vector<std::string> kvalues = {
    "0.1", "2",  "1.5", "0.02", "3",    "0.11", "0.12", "0.13", "0.14", "0.05", "0.06", "0.2",
    "5",   "60", "1",   "0.04", "1970", "1.1",  "1.2",  "10",   "0.01", "0.3",  "0.07", "2000"};

// Builds a new vector on each call, so a test may edit its lines without touching another test's.
std::vector<std::string> standardlines() {
    std::vector<std::string> lines;
    for (std::size_t k = 0; k < 24; ++k)
        lines.push_back(parameter_names()[k] + "," + kvalues[k]);
    return lines;
}

// The first eleven parameters are echoed; the other thirteen are read without output.
const std::string kstandardecho =
    "shutoffpercent 0.1\ntimedelay 2\ninitdemand 1.5\nkDD 0.02\nmaxdemand 3\nk1 0.11\n"
    "k2 0.12\nk3 0.13\nk4 0.14\nwhendisc 0.05\nk5 0.06\n";

class interaction : public testing::RunFolderTest {
  protected:
    // Reads the lines written with the given line end; the echo goes to echo.
    ParameterFile read(const std::vector<std::string>& lines, const std::string& lineend = "\n",
                       bool finalend = true) {
        std::string text;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            text += lines[i];
            // With finalend false the last line goes without its line end. An empty list gives an
            // empty file, while one empty string with finalend gives a file holding a single line
            // end.
            if (finalend || i + 1 < lines.size())
                text += lineend;
        }
        put("Inputs/Interaction.csv", text);
        std::ostringstream out;
        ParameterFile file = read_parameter_file(path("Inputs/Interaction.csv").string(), out);
        echo = out.str();
        return file;
    }

    std::string echo;
};

TEST_F(interaction, completeFileSetsEveryParameter) {
    const ParameterFile file = read(standardlines());
    EXPECT_TRUE(file.opened);
    EXPECT_EQ(file.lines, 24);
    EXPECT_EQ(echo, kstandardecho);
    const ModelParameters& p = file.params;
    // Same order as kvalues, since the loop below pairs the two by index. timedelay is an integer
    // and is converted to fit the list.
    const std::vector<double> got = {p.shutoffpercent,
                                     double(p.timedelay),
                                     p.initdemand,
                                     p.kDD,
                                     p.maxdemand,
                                     p.k1,
                                     p.k2,
                                     p.k3,
                                     p.k4,
                                     p.whendisc,
                                     p.k5,
                                     p.shortfallfloor,
                                     p.warmupyears,
                                     p.demandupper,
                                     p.demandlower,
                                     p.demandrate,
                                     p.demandmidyear,
                                     p.demandq,
                                     p.demandnu};
    // Exact comparison is intended: a value that had passed through float on its way would differ,
    // as 0.1 does.
    for (std::size_t k = 0; k < got.size(); ++k)
        EXPECT_EQ(got[k], std::stod(kvalues[k])) << k;
    // Entry 0 comes from no line and is 0; the last five lines fill entries 1 to 5.
    EXPECT_EQ(p.recycling, std::vector<double>({0.0, 10, 0.01, 0.3, 0.07, 2000}));
    // None of the 24 lines carries the values from here on, so they must hold their fixed numbers
    // even after a complete file.
    EXPECT_EQ(p.oilfactor, 1.0);
    EXPECT_EQ(p.coalfactor, 1.0);
    EXPECT_EQ(p.gasfactor, 1.0);
    EXPECT_EQ(p.coalupper, 100.0);
    EXPECT_EQ(p.coallower, 29.5);
    EXPECT_EQ(p.coalrate, 0.03);
    EXPECT_EQ(p.coalmidyear, 1966.0);
    EXPECT_EQ(p.coalq, 10.0);
    EXPECT_EQ(p.coalnu, 25.0);
    EXPECT_EQ(p.gashigh, 27.0);
    EXPECT_EQ(p.gaslow, 0.0);
    EXPECT_EQ(p.gasrate, 0.03);
    EXPECT_EQ(p.gasmidyear, 1960.0);
}

TEST_F(interaction, onlyThePositionOfALineCounts) {
    std::vector<std::string> lines = standardlines();
    lines[3] = "";                // kDD: empty line
    lines[4] = "maxdemand,5,7";   // third cell ignored
    lines[5] = "k1, 12.5abc";     // numeric prefix
    lines[6] = "k2,abc";          // no number
    lines[7] = "k3,";             // empty value cell
    lines[1] = "timedelay,3.99";  // truncated
    lines[2] = "initdemand,1234567";
    // The 21st line feeds recycling[2], which is why that entry is expected to be 0 while its
    // neighbours keep their values.
    lines[20] = "";
    const ParameterFile file = read(lines);
    const ModelParameters& p = file.params;
    EXPECT_EQ(file.lines, 24);
    EXPECT_EQ(p.kDD, 0.0);
    EXPECT_EQ(p.maxdemand, 5.0);
    EXPECT_EQ(p.k1, 12.5);
    EXPECT_EQ(p.k2, 0.0);
    EXPECT_EQ(p.k3, 0.0);
    EXPECT_EQ(p.k4, 0.14);  // the line after the empty ones still feeds its own position
    EXPECT_EQ(p.timedelay, 3);
    EXPECT_EQ(p.initdemand, 1234567.0);
    EXPECT_EQ(p.recycling, std::vector<double>({0.0, 10, 0, 0.3, 0.07, 2000}));
    // The echo has six significant digits, so 1234567 shows as 1.23457e+06 although the field
    // keeps it whole. The empty lines have no comma either, yet they bring no message.
    EXPECT_EQ(echo,
              "shutoffpercent 0.1\ntimedelay 3\ninitdemand 1.23457e+06\nkDD 0\nmaxdemand 5\n"
              "k1 12.5\nk2 0\nk3 0\nk4 0.14\nwhendisc 0.05\nk5 0.06\n");
}

TEST_F(interaction, negativeTimedelayTruncatesTowardZero) {
    std::vector<std::string> lines = standardlines();
    lines[1] = "timedelay,-2.9";
    // Rounding down would give -3 here.
    EXPECT_EQ(read(lines).params.timedelay, -2);
    EXPECT_NE(echo.find("\ntimedelay -2\n"), std::string::npos);
}

TEST_F(interaction, lineWithoutCommaIsReportedAndConvertedWhole) {
    std::vector<std::string> lines = standardlines();
    lines[3] = "0.5";
    lines[12] = "oops";
    lines.push_back("extra");  // after the 24th line: reported with no line end
    lines.push_back("more,1");
    const ParameterFile file = read(lines);
    EXPECT_EQ(file.params.kDD, 0.5);
    EXPECT_EQ(file.params.warmupyears, 0.0);
    EXPECT_EQ(file.lines, 26);
    EXPECT_EQ(echo,
              "shutoffpercent 0.1\ntimedelay 2\ninitdemand 1.5\nThere are issueskDD 0.5\n"
              "maxdemand 3\nk1 0.11\nk2 0.12\nk3 0.13\nk4 0.14\nwhendisc 0.05\nk5 0.06\n"
              "There are issuesThere are issues");
}

TEST_F(interaction, linesAfterTheTwentyFourthAreIgnored) {
    std::vector<std::string> lines = standardlines();
    for (int k = 24; k < 30; ++k)
        lines.push_back("later," + std::to_string(k));
    const ParameterFile file = read(lines);
    // The count covers the whole file, also the lines whose values are ignored.
    EXPECT_EQ(file.lines, 30);
    EXPECT_EQ(echo, kstandardecho);
    EXPECT_EQ(file.params.recycling, std::vector<double>({0.0, 10, 0.01, 0.3, 0.07, 2000}));
}

TEST_F(interaction, carriageReturnsAndAMissingFinalLineEndReadAlike) {
    std::vector<std::string> lines = standardlines();
    // With "\r\n" this line holds a lone carriage return, which must still count as empty and
    // bring no message. The line "7" below has no comma, so its carriage return stands right
    // behind the number.
    lines[3] = "";
    lines[12] = "7";
    const ParameterFile lf = read(lines);
    const std::string lfecho = echo;
    const ParameterFile crlf = read(lines, "\r\n");
    EXPECT_EQ(echo, lfecho);
    EXPECT_EQ(crlf.lines, 24);
    const ParameterFile open = read(lines, "\r\n", false);
    EXPECT_EQ(echo, lfecho);
    EXPECT_EQ(open.lines, 24);
    for (const ParameterFile* f : {&crlf, &open}) {
        EXPECT_EQ(f->params.kDD, lf.params.kDD);
        EXPECT_EQ(f->params.warmupyears, 7.0);
        EXPECT_EQ(f->params.recycling, lf.params.recycling);
        // This value comes from the last line, the one that loses its line end in the third read.
        EXPECT_EQ(f->params.recycling[5], 2000.0);
    }
}

TEST_F(interaction, shortOrMissingFilesAreReported) {
    std::vector<std::string> lines = standardlines();
    lines.resize(23);
    EXPECT_EQ(read(lines).lines, 23);
    // A last line counts with or without its line end, and a final line end does not begin another
    // line.
    EXPECT_EQ(read(lines, "\n", false).lines, 23);
    EXPECT_EQ(read({}).lines, 0);
    EXPECT_EQ(read({""}).lines, 1);  // one empty line

    std::ostringstream out;
    const ParameterFile missing = read_parameter_file(path("Inputs/none.csv").string(), out);
    EXPECT_FALSE(missing.opened);
    EXPECT_EQ(missing.lines, 0);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(missing.params.coalmidyear, 1966.0);

    // On Linux a folder can be opened for reading and fail only at the first read, so a successful
    // open alone is not enough to set opened.
    std::filesystem::create_directories(path("Inputs/folder.csv"));
    EXPECT_FALSE(read_parameter_file(path("Inputs/folder.csv").string(), out).opened);
    EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace depletion
