#pragma once
// A temporary folder for one test, and the file helpers the tests share.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace depletion::testing {

// A fresh folder below the system's temporary folder, removed with
// everything in it when the object goes. Its name holds the given name (by
// default the running test's) and a unique suffix, so that tests running in
// parallel never share one.
class ScratchFolder {
  public:
    ScratchFolder();
    explicit ScratchFolder(const std::string& name);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The bytes of a file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& file);

// Writes text as the whole of file, making its folders first.
void write_file(const std::filesystem::path& file, const std::string& text);

// Every regular file below root, as paths relative to it.
std::set<std::string> file_tree(const std::filesystem::path& root);

// The file tree of a run's Outputs folder with its completion marker
// manifest.json left out: the marker holds the program's version and the
// inputs' hashes, so the golden and hash comparisons of outputs skip it and
// tests/e2e/run_folder_test.cpp checks it on its own.
std::set<std::string> output_tree(const std::filesystem::path& outputs);

// A test fixture with a scratch folder holding an empty run folder "run".
class RunFolderTest : public ::testing::Test {
  protected:
    RunFolderTest();

    // The scratch folder that holds the run folder.
    const std::filesystem::path& root() const { return scratch_.path(); }
    // The run folder, as a string the writers take.
    std::string run() const { return (root() / "run").string(); }
    // A path below the run folder.
    std::filesystem::path path(const std::string& relative) const {
        return root() / "run" / relative;
    }

    void put(const std::string& relative, const std::string& text) const {
        write_file(path(relative), text);
    }
    // The bytes of a file below the run folder, which must exist.
    std::string get(const std::string& relative) const;
    bool exists(const std::string& relative) const {
        return std::filesystem::exists(path(relative));
    }

  private:
    ScratchFolder scratch_;
};

}  // namespace depletion::testing
