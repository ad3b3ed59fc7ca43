#include "driver/paths.h"

#include <gtest/gtest.h>

#include "testfolder.h"

namespace depletion {
namespace {

TEST(joinpath, joinsWithOneSlash) {
    EXPECT_EQ(joinpath("run", "Outputs"), "run/Outputs");
    EXPECT_EQ(joinpath("run/", "Outputs"), "run//Outputs");
    const std::string longfolder(600, 'f');
    EXPECT_EQ(joinpath(longfolder, "x.csv").size(), 606u);
}

TEST(safefilename, escapesWhatCouldLeaveTheFolder) {
    EXPECT_EQ(safefilename("China"), "China");
    EXPECT_EQ(safefilename("a/b"), "a%2Fb");
    EXPECT_EQ(safefilename("a\\b"), "a%5Cb");
    EXPECT_EQ(safefilename("100%"), "100%25");
    EXPECT_EQ(safefilename("%2F"), "%252F");  // an escape in the name stays distinct
    EXPECT_EQ(safefilename("."), "%2E");
    EXPECT_EQ(safefilename(".."), "%2E%2E");
    EXPECT_EQ(safefilename("..."), "...");
    EXPECT_EQ(safefilename("../x"), "..%2Fx");
    EXPECT_EQ(safefilename("A+B+C"), "A+B+C");
    EXPECT_EQ(safefilename(" x "), " x ");
}

class makefolders_test : public testing::tempfolder {};

TEST_F(makefolders_test, createsParentsAndRefusesAFile) {
    EXPECT_TRUE(makefolders(path("Outputs/Raw_Outputs").string()));
    EXPECT_TRUE(std::filesystem::is_directory(path("Outputs/Raw_Outputs")));
    EXPECT_TRUE(makefolders(path("Outputs").string()));
    put("Outputs/Minerals", "a file");
    EXPECT_FALSE(makefolders(path("Outputs/Minerals").string()));
    EXPECT_FALSE(makefolders(path("Outputs/Minerals/below").string()));
}

}  // namespace
}  // namespace depletion
