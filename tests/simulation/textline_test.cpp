/*
 * Checks the text helpers that turn a delimited line into cells and cells into numbers, using
 * literal input and exact results. Splitting is expected to keep text as it stands, the check on
 * required cells to look only at the leading ones, and number reading to give 0 where no number
 * begins the cell.
 */
#include "simulation/textline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace depletion {
namespace {

using cells = std::vector<std::string>;

TEST(splitstring, keepsEveryEmptyCell) {
    struct testcase {
        std::string text;
        char sep;
        cells expected;
    };
    // Separators are counted, not interpreted: n of them always give n + 1 cells, so "," gives two
    // empty cells.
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
        EXPECT_EQ(splitstring(c.text, c.sep), c.expected) << '"' << c.text << '"';
    }
}

TEST(checkstringvec, needsMoreThanNCellsWithTheFirstNPlusOneFilled) {
    EXPECT_TRUE(checkstringvec({"a", "b", "c"}, 2));
    EXPECT_FALSE(checkstringvec({"a", "b"}, 2));
    EXPECT_FALSE(checkstringvec({"a", "", "c"}, 2));
    EXPECT_FALSE(checkstringvec({"", "b", "c"}, 2));
    EXPECT_FALSE(checkstringvec({"a", "b", ""}, 2));
    EXPECT_TRUE(checkstringvec({"a", "b", "c", ""}, 2));  // cells after n are not looked at
    EXPECT_FALSE(checkstringvec({}, 0));
    EXPECT_TRUE(checkstringvec({"x"}, 0));

    // For n = 16 the row needs 17 filled cells. The last one is first emptied and then removed,
    // and either is enough to fail the check.
    cells row(17, "1");
    EXPECT_TRUE(checkstringvec(row, 16));
    row[16] = "";
    EXPECT_FALSE(checkstringvec(row, 16));
    row.pop_back();
    EXPECT_FALSE(checkstringvec(row, 16));
}

TEST(cellnumber, readsTheLongestNumericPrefix) {
    EXPECT_EQ(cellnumber("12.5"), 12.5);
    EXPECT_EQ(cellnumber(" 12.5abc"), 12.5);
    EXPECT_EQ(cellnumber("\t-3e2x"), -300.0);
    EXPECT_EQ(cellnumber("+.5"), 0.5);
    EXPECT_EQ(cellnumber("1e"), 1.0);
    // A hexadecimal prefix is honoured, so this is 16 and not the 0 before the x.
    EXPECT_EQ(cellnumber("0x10"), 16.0);
    EXPECT_EQ(cellnumber("abc"), 0.0);
    EXPECT_EQ(cellnumber("NA"), 0.0);
    EXPECT_EQ(cellnumber(""), 0.0);
    EXPECT_EQ(cellnumber("1,5"), 1.0);  // "." is the only decimal mark
    EXPECT_EQ(cellnumber("0.1"), 0.1);
    EXPECT_TRUE(std::isinf(cellnumber("inf")));
}

TEST(dropcarriagereturn, removesOneTrailingCarriageReturn) {
    std::string line = "a,b\r";
    dropcarriagereturn(line);
    EXPECT_EQ(line, "a,b");
    // Only the last character is looked at, and only once, so one of the two carriage returns
    // stays.
    line = "a\r\r";
    dropcarriagereturn(line);
    EXPECT_EQ(line, "a\r");
    line = "\ra";
    dropcarriagereturn(line);
    EXPECT_EQ(line, "\ra");
    line = "";
    dropcarriagereturn(line);
    EXPECT_EQ(line, "");
}

}  // namespace
}  // namespace depletion
