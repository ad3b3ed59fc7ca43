#pragma once
// SHA-256 of a file's bytes, for the record of a run's inputs.

#include <array>
#include <cstdint>
#include <string>

namespace depletion {

class Sha256 {
  public:
    void add(const char* data, std::size_t size);
    // The digest as 64 lowercase hex digits; the hash takes no more bytes after.
    std::string hex();

  private:
    void block(const unsigned char* chunk);
    std::array<std::uint32_t, 8> h_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    unsigned char pending_[64] = {};
    std::size_t pending_size_ = 0;
    std::uint64_t total_ = 0;
};

// The hex SHA-256 of a file's bytes; false when it cannot be read.
bool file_sha256(const std::string& path, std::string& hex);

}  // namespace depletion
