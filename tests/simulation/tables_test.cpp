/*
 * Tests how mine and field tables are read from comma-separated files. The tests build rows from
 * base_cells, change or append cells, join them, let TableFile write them below a header, and read
 * the file back with read_mine_table and read_field_table. Both readers share one layout: cells 0
 * to 5 form the key, 6 to 16 are required numbers, 17 and 18 are end year and capacity, 19 to 21 a
 * change, and triples of disruption cells follow from 22 on. Only the field reader takes a stream,
 * to which it reports rows.
 */
#include "simulation/tables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace depletion {
namespace {

// Ends in a plain line feed, which write removes so that the header gets the same line end as the
// rows.
const char* kHeader =
    "Continent,Country,Region,Mineral,Type,Number,startyear,a,b,c,d,e,f,g,h,i,URR,endyear,"
    "capacity,changeyear,new1,new2,disrstart,disrend,disrfactor\n";

// Cells 0 to 16 of a row: six names, then cell k holds k + 0.5 (cell 6 a year).
std::vector<std::string> base_cells() {
    // The numbers are all different, so a reader that takes the wrong column gives a wrong value
    // rather than a lucky match.
    std::vector<std::string> cells = {"Asia", "China", "Shanxi", "Coal", "Open", "1", "1990"};
    for (int k = 7; k <= 16; ++k)
        cells.push_back(std::to_string(k) + ".5");
    return cells;
}

// Adds no quotes, so a cell must not contain a comma. An empty cell leaves nothing between its
// commas, which the tests of rejected and optional cells rely on.
std::string join(const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i)
        line += (i ? "," : "") + cells[i];
    return line;
}

// GoogleTest builds a new fixture for each test, so every test has its own folder_. Within a test,
// write reuses the name table.csv, so a second call replaces the first table, and a file must be
// read before the next write.
class TableFile : public ::testing::Test {
  protected:
    // Writes a table of the header and the given rows, each with a line end.
    std::string write(const std::vector<std::string>& rows, const std::string& lineend = "\n") {
        const std::string path = (folder_.path() / "table.csv").string();
        // Binary mode keeps the line ends exactly as given; text mode would turn a line feed into
        // a carriage return and line feed on Windows. The stream closes when write returns, so the
        // readers see the full file.
        std::ofstream out(path, std::ios::binary);
        std::string header = kHeader;
        header.pop_back();
        out << header << lineend;
        for (const std::string& row : rows)
            out << row << lineend;
        return path;
    }

    depletion::testing::ScratchFolder folder_;
};

// Cell k of base_cells() holds k + 0.5 (cell 6, the start year, 1990): each
// case names the row member one numbered cell fills.
template <class Row>
struct CellCase {
    // Becomes the suffix of the test name, so it must be unique in its list and hold only letters,
    // digits and underscores.
    std::string name;
    std::size_t cell;
    // A pointer to member, so one test body can check a different field of the row for each case.
    double Row::*member;
};

std::vector<CellCase<MineRow>> mine_cells() {
    return {{"Cell06_startyear", 6, &MineRow::startyear},
            {"Cell07_earlypeak", 7, &MineRow::earlypeak},
            {"Cell08_latepeak", 8, &MineRow::latepeak},
            {"Cell09_earlylife", 9, &MineRow::earlylife},
            {"Cell10_latelife", 10, &MineRow::latelife},
            {"Cell11_peakmidyear", 11, &MineRow::peakmidyear},
            {"Cell12_peaksteepness", 12, &MineRow::peaksteepness},
            {"Cell13_discrate", 13, &MineRow::discrate},
            {"Cell14_rampup", 14, &MineRow::rampup},
            {"Cell15_upgradeyears", 15, &MineRow::upgradeyears},
            {"Cell16_resourceURR", 16, &MineRow::resourceURR}};
}

std::vector<CellCase<FieldRow>> field_cells() {
    return {{"Cell06_startyear", 6, &FieldRow::startyear},
            {"Cell07_wellsscale", 7, &FieldRow::wellsscale},
            {"Cell08_rampup", 8, &FieldRow::rampup},
            {"Cell09_peakfraction", 9, &FieldRow::peakfraction},
            {"Cell10_declinefraction", 10, &FieldRow::declinefraction},
            {"Cell11_URRexponent", 11, &FieldRow::URRexponent},
            {"Cell12_maxwellURR", 12, &FieldRow::maxwellURR},
            {"Cell13_totalwells", 13, &FieldRow::totalwells},
            {"Cell14_numberfields", 14, &FieldRow::numberfields},
            {"Cell15_sizeshape", 15, &FieldRow::sizeshape},
            {"Cell16_resourceURR", 16, &FieldRow::resourceURR}};
}

// Mirrors base_cells and has to change together with it; cell 6 holds a year instead of 6.5.
double cell_value(std::size_t cell) {
    return cell == 6 ? 1990.0 : static_cast<double>(cell) + 0.5;
}

// TableFile is a plain test fixture, so the parameter comes in through WithParamInterface. Mines
// and fields need separate classes because the member pointers in their cases have different
// types.
class MineCell : public TableFile, public ::testing::WithParamInterface<CellCase<MineRow>> {};
class FieldCell : public TableFile, public ::testing::WithParamInterface<CellCase<FieldRow>> {};

TEST_P(MineCell, fillsItsMember) {
    const std::vector<MineRow> table = read_mine_table(write({join(base_cells())}));
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].*GetParam().member, cell_value(GetParam().cell));
}

TEST_P(FieldCell, fillsItsMember) {
    std::ostringstream messages;
    const std::vector<FieldRow> table = read_field_table(write({join(base_cells())}), messages);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].*GetParam().member, cell_value(GetParam().cell));
}

// A TEST_P body runs only through such an instantiation, once for each case; the lambda supplies
// readable names in place of index numbers.
INSTANTIATE_TEST_SUITE_P(cells, MineCell, ::testing::ValuesIn(mine_cells()),
                         [](const auto& case_info) { return case_info.param.name; });
INSTANTIATE_TEST_SUITE_P(cells, FieldCell, ::testing::ValuesIn(field_cells()),
                         [](const auto& case_info) { return case_info.param.name; });

// Cells 0 to 5 make the key; the optional cells are absent from a row of 17
// cells; a field row's cell count and acceptance are echoed.
TEST_F(TableFile, keyAndDefaultsOfARowOfSeventeenCells) {
    const std::string path = write({join(base_cells())});
    const std::vector<MineRow> mines = read_mine_table(path);
    std::ostringstream messages;
    const std::vector<FieldRow> fields = read_field_table(path, messages);
    EXPECT_EQ(messages.str(), "17 1\n");
    ASSERT_EQ(mines.size(), 1u);
    ASSERT_EQ(fields.size(), 1u);
    // Copies the results of both readers into tuples of the same type, so that one set of checks
    // covers them. An absent end year or capacity reads as -1.
    for (const auto& [key, endyear, capacity, changes, disruptions] :
         {std::make_tuple(mines[0].key, mines[0].endyear, mines[0].capacity,
                          mines[0].changes.size(), mines[0].disruptions.size()),
          std::make_tuple(fields[0].key, fields[0].endyear, fields[0].capacity,
                          fields[0].changes.size(), fields[0].disruptions.size())}) {
        EXPECT_EQ(key, "Asia+China+Shanxi+Coal+Open+1");
        EXPECT_EQ(endyear, -1.0);
        EXPECT_EQ(capacity, -1.0);
        EXPECT_EQ(changes, 0u);
        EXPECT_EQ(disruptions, 0u);
    }
}

TEST_F(TableFile, headerOnlyAndMissingFileGiveEmptyTablesSilently) {
    // A table without rows shows that the header line is not taken for a row, as that would print
    // a cell count.
    const std::string path = write({});
    std::ostringstream messages;
    EXPECT_TRUE(read_field_table(path, messages).empty());
    EXPECT_TRUE(read_mine_table(path).empty());
    EXPECT_TRUE(read_field_table((folder_.path() / "none.csv").string(), messages).empty());
    EXPECT_TRUE(read_mine_table((folder_.path() / "none.csv").string()).empty());
    EXPECT_EQ(messages.str(), "");
}

TEST_F(TableFile, rejectedRowsAreSkipped) {
    std::vector<std::string> empty_cell = base_cells();
    empty_cell[12] = "";
    std::vector<std::string> short16 = base_cells();
    short16.pop_back();
    std::vector<std::string> empty_name = base_cells();
    empty_name[0] = "";
    // One empty required cell rejects the whole row, be it a number or a name. The blank line
    // prints nothing, which is why five lines below the header give only four counts.
    const std::string path =
        write({join(empty_cell), join(short16), "", join(empty_name), join(base_cells())});
    EXPECT_EQ(read_mine_table(path).size(), 1u);
    std::ostringstream messages;
    const std::vector<FieldRow> fields = read_field_table(path, messages);
    EXPECT_EQ(messages.str(), "17 0\nissues exist\n16 0\nissues exist\n17 0\nissues exist\n17 1\n");
    EXPECT_EQ(fields.size(), 1u);
}

TEST_F(TableFile, optionalCellsAndChangeTriple) {
    // Appends from cell 17 on, so the tail is end year, capacity, change year, new value and new
    // capacity.
    auto row = [](std::vector<std::string> tail) {
        std::vector<std::string> cells = base_cells();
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
    std::ostringstream messages;
    const std::vector<FieldRow> fields = read_field_table(path, messages);
    ASSERT_EQ(mines.size(), 7u);
    ASSERT_EQ(fields.size(), 7u);
    // Expected results by row; -1 means absent. The fifth row stops at cell 20, and a change needs
    // all of cells 19 to 21 to be present, although the last two may be NA and then take defaults.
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

TEST_F(TableFile, disruptionTriples) {
    // Fills cells 17 to 21 with NA, so the tail starts at cell 22 with the first disruption
    // triple.
    auto row = [](std::vector<std::string> tail) {
        std::vector<std::string> cells = base_cells();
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
    std::ostringstream messages;
    const std::vector<FieldRow> fields = read_field_table(path, messages);
    ASSERT_EQ(mines.size(), 5u);
    ASSERT_EQ(fields.size(), 5u);
    // Members in the order start, end, level, factor; the level is 1 in each, as no cell supplies
    // it. The fourth row shows that an empty cell drops its own triple without shifting the next,
    // and that the unfinished triple 2010, 2015 is ignored.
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

TEST_F(TableFile, cellsAreNotTrimmedAndTextReadsAsZero) {
    std::vector<std::string> spaced = base_cells();
    spaced[0] = " Asia";
    spaced[5] = "1 ";
    // Text in a number cell does not reject the row: "abc" gives 0, and " 5x" gives its leading
    // number, 5.
    spaced[13] = "abc";
    spaced[16] = " 5x";
    const std::string path = write({join(base_cells()), join(spaced)});
    const std::vector<MineRow> mines = read_mine_table(path);
    ASSERT_EQ(mines.size(), 2u);
    EXPECT_EQ(mines[1].key, " Asia+China+Shanxi+Coal+Open+1 ");
    EXPECT_NE(mines[0].key, mines[1].key);
    EXPECT_EQ(mines[1].discrate, 0.0);
    EXPECT_EQ(mines[1].resourceURR, 5.0);
}

TEST_F(TableFile, carriageReturnLineEndsReadLikeLineFeeds) {
    std::vector<std::string> full = base_cells();
    for (const char* c : {"NA", "NA", "2000", "NA", "NA", "1990", "1995", "NA"})
        full.push_back(c);
    std::vector<std::string> with_capacity = base_cells();
    with_capacity.push_back("2050");
    with_capacity.push_back("NA");
    // A carriage return left on the line would matter here: the first row ends in the NA of a
    // disruption factor, the second is blank and would no longer be empty, and the third ends in
    // the NA of the capacity.
    const std::vector<std::string> rows = {join(full), "", join(with_capacity), join(base_cells())};

    auto fields_of = [](const std::string& path, std::string& printed) {
        std::ostringstream messages;
        std::vector<FieldRow> table = read_field_table(path, messages);
        printed = messages.str();
        return table;
    };
    std::string lf_printed;
    std::string crlf_printed;
    const std::vector<FieldRow> lf = fields_of(write(rows), lf_printed);
    const std::vector<MineRow> lf_mines = read_mine_table(write(rows));
    const std::vector<FieldRow> crlf = fields_of(write(rows, "\r\n"), crlf_printed);
    const std::vector<MineRow> crlf_mines = read_mine_table(write(rows, "\r\n"));

    EXPECT_EQ(crlf_printed, lf_printed);
    EXPECT_EQ(lf_printed, "25 1\n19 1\n17 1\n");
    ASSERT_EQ(crlf.size(), 3u);
    ASSERT_EQ(lf.size(), 3u);
    ASSERT_EQ(crlf_mines.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(crlf[i].key, lf[i].key);
        EXPECT_EQ(crlf[i].resourceURR, lf[i].resourceURR);
        EXPECT_EQ(crlf[i].endyear, lf[i].endyear);
        EXPECT_EQ(crlf[i].capacity, lf[i].capacity);
        EXPECT_EQ(crlf[i].changes.size(), lf[i].changes.size());
        EXPECT_EQ(crlf[i].disruptions.size(), lf[i].disruptions.size());
        EXPECT_EQ(crlf_mines[i].key, lf_mines[i].key);
        EXPECT_EQ(crlf_mines[i].capacity, lf_mines[i].capacity);
        EXPECT_EQ(crlf_mines[i].resourceURR, lf_mines[i].resourceURR);
    }
    EXPECT_EQ(crlf[1].capacity, -1.0);  // "NA\r" would not read as "NA"
    EXPECT_EQ(crlf[2].key, "Asia+China+Shanxi+Coal+Open+1");
    // The change counts although both of its values are NA, while an NA factor drops the whole
    // disruption.
    EXPECT_EQ(crlf[0].changes.size(), 1u);
    EXPECT_EQ(crlf[0].disruptions.size(), 0u);
}

}  // namespace
}  // namespace depletion
