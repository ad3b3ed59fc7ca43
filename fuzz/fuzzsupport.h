#pragma once
// What the fuzz targets share: a scratch folder of their own process, files
// written into it, and standard output and error silenced (the program
// prints a line per simulated year, which would only slow fuzzing down).

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <string>
#include <system_error>

namespace depletion::fuzzing {

class nullbuffer : public std::streambuf {
  protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// DEPLETION_FUZZ_VERBOSE=1 keeps both, to look at one input's run.
inline void silence() {
    if (std::getenv("DEPLETION_FUZZ_VERBOSE") != nullptr)
        return;
    static nullbuffer sink;
    std::cout.rdbuf(&sink);
    std::cerr.rdbuf(&sink);
}

// A folder for this process, in memory where the system has /dev/shm.
// DEPLETION_FUZZ_SCRATCH names another (to look at the files of an input).
inline const std::filesystem::path& scratch() {
    static const std::filesystem::path folder = [] {
        if (const char* chosen = std::getenv("DEPLETION_FUZZ_SCRATCH")) {
            std::filesystem::create_directories(chosen);
            return std::filesystem::path(chosen);
        }
        const std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        std::filesystem::path f = base / ("depletion-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(f);
        return f;
    }();
    static const bool cleanup = [] {
        if (std::getenv("DEPLETION_FUZZ_SCRATCH") == nullptr)
            std::atexit([] {
                std::error_code ignored;
                std::filesystem::remove_all(scratch(), ignored);
            });
        return true;
    }();
    (void)cleanup;
    return folder;
}

inline void writebytes(const std::filesystem::path& file, const std::uint8_t* data,
                       std::size_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline void writetext(const std::filesystem::path& file, const std::string& text) {
    writebytes(file, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// A broken expectation: abort, so that libFuzzer keeps the input.
#define DEPLETION_FUZZ_CHECK(condition) \
    do {                                \
        if (!(condition))               \
            __builtin_trap();           \
    } while (false)

}  // namespace depletion::fuzzing
