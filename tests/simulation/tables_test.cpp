#include "simulation/tables.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace depletion {
namespace {

namespace fs = std::filesystem;

// Everything written to std::cout while it lives.
class coutcapture {
  public:
    coutcapture() : old_(std::cout.rdbuf(text_.rdbuf())) {}
    ~coutcapture() { std::cout.rdbuf(old_); }
    std::string text() const { return text_.str(); }

  private:
    std::ostringstream text_;
    std::streambuf* old_;
};

const char* kheader =
    "Continent,Country,Region,Mineral,Type,Number,startyear,a,b,c,d,e,f,g,h,i,URR,endyear,"
    "capacity,changeyear,new1,new2,disrstart,disrend,disrfactor\n";

// Cells 0 to 16 of a row: six names, then cell k holds k + 0.5 (cell 6 a year).
std::vector<std::string> basecells() {
    std::vector<std::string> cells = {"Asia", "China", "Shanxi", "Coal", "Open", "1", "1990"};
    for (int k = 7; k <= 16; ++k)
        cells.push_back(std::to_string(k) + ".5");
    return cells;
}

std::string join(const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i)
        line += (i ? "," : "") + cells[i];
    return line;
}

class tablefile : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("depletion-tables-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Writes a table of the header and the given rows, each with a line end.
    std::string write(const std::vector<std::string>& rows, const std::string& lineend = "\n") {
        const std::string path = (folder_ / "table.csv").string();
        std::ofstream out(path, std::ios::binary);
        std::string header = kheader;
        header.pop_back();
        out << header << lineend;
        for (const std::string& row : rows)
            out << row << lineend;
        return path;
    }

    fs::path folder_;
};

TEST_F(tablefile, mineCellsFillTheirFields) {
    std::vector<std::string> cells = basecells();
    const std::string path = write({join(cells)});
    const std::vector<MineRow> table = read_mine_table(path);
    ASSERT_EQ(table.size(), 1u);
    const MineRow& r = table[0];
    EXPECT_EQ(r.key, "Asia+China+Shanxi+Coal+Open+1");
    EXPECT_EQ(r.fueltype, "unused");
    EXPECT_EQ(r.startyear, 1990.0);
    EXPECT_EQ(r.earlypeak, 7.5);
    EXPECT_EQ(r.latepeak, 8.5);
    EXPECT_EQ(r.earlylife, 9.5);
    EXPECT_EQ(r.latelife, 10.5);
    EXPECT_EQ(r.peakmidyear, 11.5);
    EXPECT_EQ(r.peaksteepness, 12.5);
    EXPECT_EQ(r.discrate, 13.5);
    EXPECT_EQ(r.rampup, 14.5);
    EXPECT_EQ(r.upgradeyears, 15.5);
    EXPECT_EQ(r.resourceURR, 16.5);
    EXPECT_EQ(r.endyear, -1.0);
    EXPECT_EQ(r.capacity, -1.0);
    EXPECT_TRUE(r.changes.empty());
    EXPECT_TRUE(r.disruptions.empty());
    EXPECT_TRUE(r.plateau.empty());
}

TEST_F(tablefile, fieldCellsFillTheirFieldsAndEachRowIsReported) {
    const std::string path = write({join(basecells())});
    coutcapture out;
    const std::vector<FieldRow> table = read_field_table(path, std::cout);
    EXPECT_EQ(out.text(), "17 1\n");
    ASSERT_EQ(table.size(), 1u);
    const FieldRow& r = table[0];
    EXPECT_EQ(r.key, "Asia+China+Shanxi+Coal+Open+1");
    EXPECT_EQ(r.fueltype, "unused");
    EXPECT_EQ(r.startyear, 1990.0);
    EXPECT_EQ(r.wellsscale, 7.5);
    EXPECT_EQ(r.rampup, 8.5);
    EXPECT_EQ(r.peakfraction, 9.5);
    EXPECT_EQ(r.declinefraction, 10.5);
    EXPECT_EQ(r.URRexponent, 11.5);
    EXPECT_EQ(r.maxwellURR, 12.5);
    EXPECT_EQ(r.totalwells, 13.5);
    EXPECT_EQ(r.numberfields, 14.5);
    EXPECT_EQ(r.sizeshape, 15.5);
    EXPECT_EQ(r.resourceURR, 16.5);
    EXPECT_EQ(r.spare, 0.0);
    EXPECT_EQ(r.endyear, -1.0);
    EXPECT_EQ(r.capacity, -1.0);
    EXPECT_TRUE(r.changes.empty());
    EXPECT_TRUE(r.disruptions.empty());
}

TEST_F(tablefile, headerOnlyAndMissingFileGiveEmptyTablesSilently) {
    const std::string path = write({});
    coutcapture out;
    EXPECT_TRUE(read_field_table(path, std::cout).empty());
    EXPECT_TRUE(read_mine_table(path).empty());
    EXPECT_TRUE(read_field_table((folder_ / "none.csv").string(), std::cout).empty());
    EXPECT_TRUE(read_mine_table((folder_ / "none.csv").string()).empty());
    EXPECT_EQ(out.text(), "");
}

TEST_F(tablefile, rejectedRowsAreSkipped) {
    std::vector<std::string> emptycell = basecells();
    emptycell[12] = "";
    std::vector<std::string> short16 = basecells();
    short16.pop_back();
    std::vector<std::string> emptyname = basecells();
    emptyname[0] = "";
    const std::string path =
        write({join(emptycell), join(short16), "", join(emptyname), join(basecells())});
    {
        coutcapture out;
        const std::vector<MineRow> mines = read_mine_table(path);
        EXPECT_EQ(out.text(), "");
        EXPECT_EQ(mines.size(), 1u);
    }
    coutcapture out;
    const std::vector<FieldRow> fields = read_field_table(path, std::cout);
    EXPECT_EQ(out.text(), "17 0\nissues exist\n16 0\nissues exist\n17 0\nissues exist\n17 1\n");
    EXPECT_EQ(fields.size(), 1u);
}

TEST_F(tablefile, optionalCellsAndChangeTriple) {
    auto row = [](std::vector<std::string> tail) {
        std::vector<std::string> cells = basecells();
        cells.insert(cells.end(), tail.begin(), tail.end());
        return join(cells);
    };
    const std::string path = write({
        row({"2050"}),                         // 18 cells: end year only
        row({"NA", "40"}),                     // capacity only
        row({"", "", "2000", "NA", "NA"}),     // change with both defaults
        row({"NA", "NA", "2000", "3", "50"}),  // change with both values
        row({"NA", "NA", "2000", "3"}),        // 21 cells: no change
        row({"NA", "NA", "NA", "3", "50"}),    // no change year
        row({"NA", "NA", "", "3", "50"}),
    });
    const std::vector<MineRow> mines = read_mine_table(path);
    const std::vector<FieldRow> fields = [&] {
        coutcapture quiet;
        return read_field_table(path, std::cout);
    }();
    ASSERT_EQ(mines.size(), 7u);
    ASSERT_EQ(fields.size(), 7u);
    const double endyear[] = {2050, -1, -1, -1, -1, -1, -1};
    const double capacity[] = {-1, 40, -1, -1, -1, -1, -1};
    const std::size_t changes[] = {0, 0, 1, 1, 0, 0, 0};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(mines[i].endyear, endyear[i]) << i;
        EXPECT_EQ(fields[i].endyear, endyear[i]) << i;
        EXPECT_EQ(mines[i].capacity, capacity[i]) << i;
        EXPECT_EQ(fields[i].capacity, capacity[i]) << i;
        EXPECT_EQ(mines[i].changes.size(), changes[i]) << i;
        EXPECT_EQ(fields[i].changes.size(), changes[i]) << i;
    }
    // Defaults: the row's own discrate (cell 13) or wellsscale (cell 7), and no capacity.
    EXPECT_EQ(mines[2].changes[0].change_year, 2000.0);
    EXPECT_EQ(mines[2].changes[0].new_value, 13.5);
    EXPECT_EQ(mines[2].changes[0].new_capacity, -1.0);
    EXPECT_EQ(fields[2].changes[0].change_year, 2000.0);
    EXPECT_EQ(fields[2].changes[0].new_value, 7.5);
    EXPECT_EQ(fields[2].changes[0].new_capacity, -1.0);
    EXPECT_EQ(mines[3].changes[0].new_value, 3.0);
    EXPECT_EQ(mines[3].changes[0].new_capacity, 50.0);
    EXPECT_EQ(fields[3].changes[0].new_value, 3.0);
    EXPECT_EQ(fields[3].changes[0].new_capacity, 50.0);
}

TEST_F(tablefile, disruptionTriples) {
    auto row = [](std::vector<std::string> tail) {
        std::vector<std::string> cells = basecells();
        for (const char* c : {"NA", "NA", "NA", "NA", "NA"})
            cells.push_back(c);
        cells.insert(cells.end(), tail.begin(), tail.end());
        return join(cells);
    };
    const std::string path = write({
        row({"1990", "1995"}),                            // 24 cells: none
        row({"1990", "1995", "0.5"}),                     // 25 cells: one
        row({"1990", "NA", "0.5", "2000", "2005", "2"}),  // NA inside: dropped
        row({"1990", "1995", "", "2000", "2005", "2", "2010", "2015"}),
        row({"1990", "1995", "0.5", "2000"}),
    });
    const std::vector<MineRow> mines = read_mine_table(path);
    const std::vector<FieldRow> fields = [&] {
        coutcapture quiet;
        return read_field_table(path, std::cout);
    }();
    ASSERT_EQ(mines.size(), 5u);
    ASSERT_EQ(fields.size(), 5u);
    const std::vector<std::vector<double>> expected[] = {
        {},
        {{1990, 1995, 1, 0.5}},
        {{2000, 2005, 1, 2}},
        {{2000, 2005, 1, 2}},
        {{1990, 1995, 1, 0.5}},
    };
    for (std::size_t i = 0; i < 5; ++i) {
        for (const std::vector<Disruption>* list :
             {&mines[i].disruptions, &fields[i].disruptions}) {
            ASSERT_EQ(list->size(), expected[i].size()) << i;
            for (std::size_t j = 0; j < list->size(); ++j) {
                const Disruption& d = (*list)[j];
                EXPECT_EQ(std::vector<double>({d.disrstart, d.disrend, d.disrlevel, d.disrfactor}),
                          expected[i][j])
                    << i;
            }
        }
    }
}

TEST_F(tablefile, cellsAreNotTrimmedAndTextReadsAsZero) {
    std::vector<std::string> spaced = basecells();
    spaced[0] = " Asia";
    spaced[5] = "1 ";
    spaced[13] = "abc";
    spaced[16] = " 5x";
    const std::string path = write({join(basecells()), join(spaced)});
    const std::vector<MineRow> mines = read_mine_table(path);
    ASSERT_EQ(mines.size(), 2u);
    EXPECT_EQ(mines[1].key, " Asia+China+Shanxi+Coal+Open+1 ");
    EXPECT_NE(mines[0].key, mines[1].key);
    EXPECT_EQ(mines[1].discrate, 0.0);
    EXPECT_EQ(mines[1].resourceURR, 5.0);
}

TEST_F(tablefile, carriageReturnLineEndsReadLikeLineFeeds) {
    std::vector<std::string> full = basecells();
    for (const char* c : {"NA", "NA", "2000", "NA", "NA", "1990", "1995", "NA"})
        full.push_back(c);
    std::vector<std::string> withcapacity = basecells();
    withcapacity.push_back("2050");
    withcapacity.push_back("NA");
    const std::vector<std::string> rows = {join(full), "", join(withcapacity), join(basecells())};

    auto fieldsof = [](const std::string& path, std::string& printed) {
        coutcapture out;
        std::vector<FieldRow> table = read_field_table(path, std::cout);
        printed = out.text();
        return table;
    };
    std::string lfprinted;
    std::string crlfprinted;
    const std::vector<FieldRow> lf = fieldsof(write(rows), lfprinted);
    const std::vector<MineRow> lfmines = read_mine_table(write(rows));
    const std::vector<FieldRow> crlf = fieldsof(write(rows, "\r\n"), crlfprinted);
    const std::vector<MineRow> crlfmines = read_mine_table(write(rows, "\r\n"));

    EXPECT_EQ(crlfprinted, lfprinted);
    EXPECT_EQ(lfprinted, "25 1\n19 1\n17 1\n");
    ASSERT_EQ(crlf.size(), 3u);
    ASSERT_EQ(lf.size(), 3u);
    ASSERT_EQ(crlfmines.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(crlf[i].key, lf[i].key);
        EXPECT_EQ(crlf[i].resourceURR, lf[i].resourceURR);
        EXPECT_EQ(crlf[i].endyear, lf[i].endyear);
        EXPECT_EQ(crlf[i].capacity, lf[i].capacity);
        EXPECT_EQ(crlf[i].changes.size(), lf[i].changes.size());
        EXPECT_EQ(crlf[i].disruptions.size(), lf[i].disruptions.size());
        EXPECT_EQ(crlfmines[i].key, lfmines[i].key);
        EXPECT_EQ(crlfmines[i].capacity, lfmines[i].capacity);
        EXPECT_EQ(crlfmines[i].resourceURR, lfmines[i].resourceURR);
    }
    EXPECT_EQ(crlf[1].capacity, -1.0);  // "NA\r" would not read as "NA"
    EXPECT_EQ(crlf[2].key, "Asia+China+Shanxi+Coal+Open+1");
    EXPECT_EQ(crlf[0].changes.size(), 1u);
    EXPECT_EQ(crlf[0].disruptions.size(), 0u);
}

}  // namespace
}  // namespace depletion
