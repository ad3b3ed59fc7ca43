/*
 * Gives each test a folder of its own on disk and the helpers that fill and inspect it. A folder's
 * name is built from the running test's name, cleaned and made unique, and its path lives in the
 * object, whose destructor deletes the tree. The tree helpers return sorted relative paths, so two
 * folders can be compared as sets.
 */
#include "tests/support/scratch_folder.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace depletion::testing {
namespace {

namespace fs = std::filesystem;

// The running test's suite and name ("suite.name"), or "scratch" outside a
// test.
std::string running_test_name() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (info == nullptr)
        return "scratch";
    return std::string(info->test_suite_name()) + "." + info->name();
}

// A name that is one plain file name: letters, digits, '.', '-' and '_'
// only, and short enough to leave room for the folders made inside it.
std::string file_name_of(const std::string& name) {
    std::string plain;
    // A parameterized name such as "Suite/0.runs" becomes "Suite_0.runs", so the slash cannot
    // split the path. The cast is needed because isalnum is undefined for negative char values.
    for (char c : name.substr(0, 120))
        plain += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_';
    return plain;
}

}  // namespace

ScratchFolder::ScratchFolder() : ScratchFolder(running_test_name()) {}

ScratchFolder::ScratchFolder(const std::string& name) {
    const std::string pattern =
        (fs::temp_directory_path() / ("depletion-" + file_name_of(name) + "-XXXXXX")).string();
    // mkdtemp writes the unique suffix over the six X's in place, so it needs a writable,
    // null-terminated copy.
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    if (::mkdtemp(text.data()) != nullptr) {
        path_ = text.data();
    } else {
        ADD_FAILURE() << "cannot make a scratch folder " << pattern;
        path_ = pattern;
    }
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing; an exception leaving a destructor
    // would end the whole test program.
    fs::remove_all(path_, ignored);
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << text;
}

std::set<std::string> file_tree(const fs::path& root) {
    std::set<std::string> files;
    // The iterator would throw on a missing root, which here counts as an empty tree.
    if (!fs::exists(root))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.insert(fs::relative(entry.path(), root).generic_string());
    return files;
}

std::set<std::string> output_tree(const fs::path& outputs) {
    std::set<std::string> files = file_tree(outputs);
    // Only the marker at the top goes; "sub/manifest.json" would stay.
    files.erase("manifest.json");
    return files;
}

RunFolderTest::RunFolderTest() {
    fs::create_directories(root() / "run");
}

std::string RunFolderTest::get(const std::string& relative) const {
    // EXPECT_TRUE records the failure and carries on, since the ASSERT_ macros cannot be used in a
    // function returning a value.
    EXPECT_TRUE(fs::is_regular_file(path(relative))) << relative;
    return read_file(path(relative));
}

}  // namespace depletion::testing
