/*
 * Checks the helpers that name, create and vet the places where output goes: joining paths,
 * turning free text into a single file name, making folders, and finding entries below Outputs/
 * that are no real folders. The first two are plain string functions; the folder tests work on a
 * scratch run folder.
 */
#include "driver/paths.h"

#include <gtest/gtest.h>

#include "tests/support/scratch_folder.h"

namespace depletion {
namespace {

TEST(join_path, joinsWithOneSlash) {
    EXPECT_EQ(join_path("run", "Outputs"), "run/Outputs");
    // The slash is added without a look at the end of the folder; POSIX reads the double slash as
    // one.
    EXPECT_EQ(join_path("run/", "Outputs"), "run//Outputs");
    // 600 + 1 + 5 = 606 characters: a long path is not cut.
    const std::string longfolder(600, 'f');
    EXPECT_EQ(join_path(longfolder, "x.csv").size(), 606u);
}

TEST(safe_file_name, escapesWhatCouldLeaveTheFolder) {
    EXPECT_EQ(safe_file_name("China"), "China");
    EXPECT_EQ(safe_file_name("a/b"), "a%2Fb");
    EXPECT_EQ(safe_file_name("a\\b"), "a%5Cb");
    EXPECT_EQ(safe_file_name("100%"), "100%25");
    EXPECT_EQ(safe_file_name("%2F"), "%252F");  // an escape in the name stays distinct
    // Dots are escaped only when the whole name is "." or "..". In "../x" escaping the slash is
    // enough, because what remains is an ordinary name.
    EXPECT_EQ(safe_file_name("."), "%2E");
    EXPECT_EQ(safe_file_name(".."), "%2E%2E");
    EXPECT_EQ(safe_file_name("..."), "...");
    EXPECT_EQ(safe_file_name("../x"), "..%2Fx");
    EXPECT_EQ(safe_file_name("A+B+C"), "A+B+C");
    EXPECT_EQ(safe_file_name(" x "), " x ");
    // Control bytes, spelled as the tools spell them.
    EXPECT_EQ(safe_file_name(std::string("NUL\0a", 5)), "NUL%00a");
    EXPECT_EQ(safe_file_name("a\nb\tc\x1F\x7F"), "a%0Ab%09c%1F%7F");
    // Space and ~ are the ends of the printable ASCII range. Where char is signed the high bytes
    // are negative, so a plain "less than 0x20" test would wrongly escape them.
    EXPECT_EQ(safe_file_name("\x20~\x80\xff"), " ~\x80\xff");  // printable and high bytes stay
}

class makefolders_test : public testing::RunFolderTest {};

TEST_F(makefolders_test, createsParentsAndRefusesAFile) {
    EXPECT_TRUE(make_folders(path("Outputs/Raw_Outputs").string()));
    EXPECT_TRUE(std::filesystem::is_directory(path("Outputs/Raw_Outputs")));
    // A folder that already exists counts as success.
    EXPECT_TRUE(make_folders(path("Outputs").string()));
    put("Outputs/Minerals", "a file");
    EXPECT_FALSE(make_folders(path("Outputs/Minerals").string()));
    EXPECT_FALSE(make_folders(path("Outputs/Minerals/below").string()));
}

// Below Outputs/ only a real folder will do; Outputs/ itself may be a link.
TEST_F(makefolders_test, foreignFoldersBelowOutputs) {
    put("elsewhere/x", "");
    EXPECT_EQ(foreign_output_folder(run()), "");
    // The target is relative to the folder holding the link, so this leads to elsewhere/ in the
    // run folder.
    std::filesystem::create_symlink("elsewhere", path("Outputs"));
    EXPECT_EQ(foreign_output_folder(run()), "");
    EXPECT_TRUE(make_folders(path("Outputs").string()));
    EXPECT_TRUE(make_real_folder(path("Outputs/Countries").string()));
    // This link leads to a real folder, so a check that follows links would accept it.
    std::filesystem::create_symlink(".", path("Outputs/Minerals"));
    EXPECT_FALSE(make_real_folder(path("Outputs/Minerals").string()));
    EXPECT_EQ(foreign_output_folder(run()),
              path("Outputs/Minerals").string() +
                  " is a symbolic link; the outputs are written only into real folders below "
                  "Outputs/");
    // The link has to go first, or the next call could still report it instead of the file.
    std::filesystem::remove(path("Outputs/Minerals"));
    put("Outputs/Continents", "a file");
    EXPECT_EQ(foreign_output_folder(run()),
              path("Outputs/Continents").string() + " is not a folder");
}

}  // namespace
}  // namespace depletion
