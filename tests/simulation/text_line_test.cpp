/*
 * Pins down how delimited text is read line by line and turned into cells and numbers. The helpers
 * are tested separately on literal input, and the tests share no state. The expected rules are
 * lenient about content but strict about structure: splitting loses no cell, and text without a
 * number reads as 0 instead of failing, while a missing or empty required cell and an overlong
 * line are reported to the caller.
 */
#include "simulation/text_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace depletion {
namespace {

using cells = std::vector<std::string>;

TEST(split_cells, keepsEveryEmptyCell) {
    struct testcase {
        std::string text;
        char sep;
        cells expected;
    };
    // The number of cells is the number of separators plus one, so even empty text gives one empty
    // cell and a separator at the end adds an empty one.
    const testcase cases[] = {
        {"", ',', {""}},
        {"a,,b", ',', {"a", "", "b"}},
        {"a,", ',', {"a", ""}},
        {",", ',', {"", ""}},
        {",a", ',', {"", "a"}},
        {"a", ',', {"a"}},
        {"\"x,y\"", ',', {"\"x", "y\""}},    // no quoting
        {" a , b\r", ',', {" a ", " b\r"}},  // nothing trimmed
        {"A+B+C+D+E+F", '+', {"A", "B", "C", "D", "E", "F"}},
        {"A+B+C+D+E+F+x", '+', {"A", "B", "C", "D", "E", "F", "x"}},  // a name with "+"
        {"A++C+D+E+F", '+', {"A", "", "C", "D", "E", "F"}},
        {"a,b", '+', {"a,b"}},
    };
    for (const testcase& c : cases) {
        EXPECT_EQ(split_cells(c.text, c.sep), c.expected) << '"' << c.text << '"';
    }
}

TEST(has_required_cells, needsMoreThanNCellsWithTheFirstNPlusOneFilled) {
    EXPECT_TRUE(has_required_cells({"a", "b", "c"}, 2));
    EXPECT_FALSE(has_required_cells({"a", "b"}, 2));
    EXPECT_FALSE(has_required_cells({"a", "", "c"}, 2));
    EXPECT_FALSE(has_required_cells({"", "b", "c"}, 2));
    EXPECT_FALSE(has_required_cells({"a", "b", ""}, 2));
    EXPECT_TRUE(has_required_cells({"a", "b", "c", ""}, 2));  // cells after n are not looked at
    EXPECT_FALSE(has_required_cells({}, 0));
    EXPECT_TRUE(has_required_cells({"x"}, 0));

    // With n = 16 the cell at index 16, the seventeenth, is still required. Emptying it fails the
    // check, and so does removing it, since 16 cells are not more than 16.
    cells row(17, "1");
    EXPECT_TRUE(has_required_cells(row, 16));
    row[16] = "";
    EXPECT_FALSE(has_required_cells(row, 16));
    row.pop_back();
    EXPECT_FALSE(has_required_cells(row, 16));
}

TEST(cell_number, readsTheLongestNumericPrefix) {
    EXPECT_EQ(cell_number("12.5"), 12.5);
    EXPECT_EQ(cell_number(" 12.5abc"), 12.5);
    EXPECT_EQ(cell_number("\t-3e2x"), -300.0);
    EXPECT_EQ(cell_number("+.5"), 0.5);
    // An exponent mark without digits after it is not part of the number, so only the 1 is read.
    EXPECT_EQ(cell_number("1e"), 1.0);
    EXPECT_EQ(cell_number("0x10"), 16.0);
    EXPECT_EQ(cell_number("abc"), 0.0);
    EXPECT_EQ(cell_number("NA"), 0.0);
    EXPECT_EQ(cell_number(""), 0.0);
    EXPECT_EQ(cell_number("1,5"), 1.0);  // "." is the only decimal mark
    // Exact comparison: the result must be the same double the compiler makes of the literal 0.1.
    EXPECT_EQ(cell_number("0.1"), 0.1);
    EXPECT_TRUE(std::isinf(cell_number("inf")));
}

TEST(drop_carriage_return, removesOneTrailingCarriageReturn) {
    std::string line = "a,b\r";
    drop_carriage_return(line);
    EXPECT_EQ(line, "a,b");
    line = "a\r\r";
    drop_carriage_return(line);
    EXPECT_EQ(line, "a\r");
    line = "\ra";
    drop_carriage_return(line);
    EXPECT_EQ(line, "\ra");
    line = "";
    drop_carriage_return(line);
    EXPECT_EQ(line, "");
}

// read_line gives the lines std::getline gives (a last line without a line
// end counts, the empty text after a final one does not), and refuses a line
// over the bound as a whole.
TEST(read_line, readsAsGetlineDoesWithinTheBound) {
    for (const std::string text : {"", "a", "a\n", "a\nb", "\n\n", "x,y\r\nz\n"}) {
        std::istringstream ours(text);
        std::istringstream theirs(text);
        std::vector<std::string> got;
        std::vector<std::string> want;
        std::string line;
        // The bound of 10 is longer than any text here, so only the division into lines is
        // compared, with carriage returns kept as getline keeps them.
        while (read_line(ours, line, 10) == LineRead::line)
            got.push_back(line);
        while (std::getline(theirs, line))
            want.push_back(line);
        EXPECT_EQ(got, want) << text;
    }
    // Five characters fit a bound of 5 and six do not. The refused line is consumed up to its line
    // end, since the next read gives "ok" and not the remaining "6".
    std::istringstream in("12345\n123456\nok");
    std::string line;
    EXPECT_EQ(read_line(in, line, 5), LineRead::line);
    EXPECT_EQ(line, "12345");
    EXPECT_EQ(read_line(in, line, 5), LineRead::too_long);
    EXPECT_EQ(read_line(in, line, 5), LineRead::line);
    EXPECT_EQ(line, "ok");
    EXPECT_EQ(read_line(in, line, 5), LineRead::end);
}

TEST(looks_like_utf16, byteOrderMarksAndNulBytes) {
    EXPECT_TRUE(looks_like_utf16("\xFF\xFEs\0h\0"));
    EXPECT_TRUE(looks_like_utf16("\xFE\xFF"));
    // The length is given because construction from a plain literal would stop at the leading NUL
    // and leave an empty string.
    EXPECT_TRUE(looks_like_utf16(std::string("\0C\0o", 4)));
    // The literal is in two pieces because the C of "Continent" is a hex digit and would otherwise
    // be taken into the \xBF escape.
    EXPECT_FALSE(
        looks_like_utf16("\xEF\xBB\xBF"
                         "Continent,Country"));  // UTF-8 mark
    EXPECT_FALSE(looks_like_utf16("Continent,Country"));
    EXPECT_FALSE(looks_like_utf16(""));
}

}  // namespace
}  // namespace depletion
