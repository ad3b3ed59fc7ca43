/*
 * Redirects std::cout by swapping its stream buffer, and gives each test a directory tree whose
 * file helpers resolve names against the "run" folder inside it. The two classes are independent,
 * so a test can use either alone.
 */
#pragma once
// Helpers of the driver tests: a temporary run folder removed after each
// test, and a capture of everything written to std::cout.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

namespace depletion::testing {

class coutcapture {
  public:
    coutcapture() : old_(std::cout.rdbuf(text_.rdbuf())) {}
    // Runs before text_ is destroyed, so std::cout is not left pointing at a dead buffer; nested
    // captures must end in reverse order.
    ~coutcapture() { std::cout.rdbuf(old_); }
    coutcapture(const coutcapture&) = delete;
    coutcapture& operator=(const coutcapture&) = delete;
    std::string text() const { return text_.str(); }

  private:
    // Must stay declared before old_, whose initializer already uses this stream's buffer.
    std::ostringstream text_;
    std::streambuf* old_;
};

class tempfolder : public ::testing::Test {
  protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps test processes running at the same time out of each other's
        // folders.
        root_ = std::filesystem::temp_directory_path() /
                ("depletion-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" +
                 info->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "run");
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::filesystem::remove_all(root_, ignored);
    }

    // The run folder, as a string the writers take.
    std::string run() const { return (root_ / "run").string(); }
    // An absolute argument would replace the root_ prefix.
    std::filesystem::path path(const std::string& relative) const {
        return root_ / "run" / relative;
    }

    void put(const std::string& relative, const std::string& text) const {
        std::filesystem::create_directories(path(relative).parent_path());
        std::ofstream out(path(relative), std::ios::binary);
        out << text;
    }
    std::string get(const std::string& relative) const {
        std::ifstream in(path(relative), std::ios::binary);
        // Not fatal: a missing file fails the test, yet an empty string is returned.
        EXPECT_TRUE(in.is_open()) << relative;
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool exists(const std::string& relative) const {
        return std::filesystem::exists(path(relative));
    }

    std::filesystem::path root_;
};

}  // namespace depletion::testing
