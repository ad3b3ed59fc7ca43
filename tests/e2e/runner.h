#pragma once
// Running the real depletion binary from the end-to-end tests.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace depletion::testing {

// A temporary folder, removed with everything in it at the end of the test.
class scratchfolder {
  public:
    explicit scratchfolder(const std::string& name)
        : path_(std::filesystem::temp_directory_path() /
                ("depletion-e2e-" + std::to_string(::getpid()) + "-" + name)) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~scratchfolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    scratchfolder(const scratchfolder&) = delete;
    scratchfolder& operator=(const scratchfolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline std::string readfile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writefile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << text;
}

// The completion marker a run writes last at the top of Outputs/. It holds
// the program's version and the hashes of the inputs, so the golden and hash
// comparisons of output trees leave it out; tests/e2e/run_folder_test.cpp
// checks it on its own.
inline constexpr const char* kmanifest = "manifest.json";

// Every regular file below root, as paths relative to it; the completion
// marker at root left out.
inline std::set<std::string> filetree(const std::filesystem::path& root) {
    std::set<std::string> files;
    if (!std::filesystem::exists(root))
        return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.insert(std::filesystem::relative(entry.path(), root).generic_string());
    files.erase(kmanifest);
    return files;
}

struct outcome {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs "depletion argument" in folder cwd, with a time limit.
inline outcome rundepletion(const std::filesystem::path& cwd, const std::string& argument,
                            int seconds = 300) {
    const std::filesystem::path out = cwd / ".stdout";
    const std::filesystem::path err = cwd / ".stderr";
    const std::string command = "cd '" + cwd.string() + "' && timeout " + std::to_string(seconds) +
                                " '" DEPLETION_BINARY "' '" + argument + "' > '" + out.string() +
                                "' 2> '" + err.string() + "' < /dev/null";
    const int raw = std::system(command.c_str());
    outcome result;
    if (raw != -1 && WIFEXITED(raw))
        result.status = WEXITSTATUS(raw);
    result.out = readfile(out);
    result.err = readfile(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return result;
}

}  // namespace depletion::testing
