/*
 * Computes the SHA-256 digest of a byte stream, or of a whole file, as hex text. Bytes gather in a
 * 64-byte buffer, and each full buffer is mixed into the eight running state words. Asking for the
 * digest pads the stream through that same path, which alters the state, so it can be done once
 * per object, after the last data.
 */
#include "driver/sha256.h"

#include <fstream>

namespace depletion {

namespace {

constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must stay within 1 to 31: a shift by 32 would be undefined.
std::uint32_t rotate_right(std::uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

}  // namespace

void Sha256::block(const unsigned char* chunk) {
    std::uint32_t w[64];
    // Bytes are joined high byte first, whatever the machine's own order: 61 62 63 80 gives
    // 0x61626380.
    for (int i = 0; i < 16; ++i)
        w[i] = (std::uint32_t{chunk[4 * i]} << 24) | (std::uint32_t{chunk[4 * i + 1]} << 16) |
               (std::uint32_t{chunk[4 * i + 2]} << 8) | std::uint32_t{chunk[4 * i + 3]};
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 =
            rotate_right(w[i - 15], 7) ^ rotate_right(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 =
            rotate_right(w[i - 2], 17) ^ rotate_right(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // The rounds work on a copy because the old state is added back in at the end.
    std::array<std::uint32_t, 8> v = h_;
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t s1 =
            rotate_right(v[4], 6) ^ rotate_right(v[4], 11) ^ rotate_right(v[4], 25);
        const std::uint32_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
        const std::uint32_t t1 = v[7] + s1 + ch + kRound[i] + w[i];
        const std::uint32_t s0 =
            rotate_right(v[0], 2) ^ rotate_right(v[0], 13) ^ rotate_right(v[0], 22);
        const std::uint32_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
        const std::uint32_t t2 = s0 + maj;
        // The list is built in full before it is assigned, so every entry reads the previous
        // round's values.
        v = {t1 + t2, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
    }
    for (int i = 0; i < 8; ++i)
        h_[i] += v[i];
}

// Leaves pending_size_ below 64, so there is room for the next byte.
void Sha256::add(const char* data, std::size_t size) {
    total_ += size;
    for (std::size_t i = 0; i < size; ++i) {
        pending_[pending_size_++] = static_cast<unsigned char>(data[i]);
        if (pending_size_ == 64) {
            block(pending_);
            pending_size_ = 0;
        }
    }
}

std::string Sha256::hex() {
    // Taken before padding, since add() counts the padding bytes too.
    const std::uint64_t bits = total_ * 8;
    const char one = static_cast<char>(0x80);
    add(&one, 1);
    const char zero = 0;
    // With 3 bytes of data, 52 zeros follow the marker; with 60, three zeros complete that block
    // and 56 more start another. The 8 length bytes then fill the last block exactly, which hashes
    // it.
    while (pending_size_ != 56)
        add(&zero, 1);
    char length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<char>(bits >> (56 - 8 * i));
    add(length, 8);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::uint32_t word : h_)
        for (int shift = 28; shift >= 0; shift -= 4)
            text += kDigits[(word >> shift) & 0xF];
    return text;
}

bool file_sha256(const std::string& path, std::string& hex) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return false;
    Sha256 hash;
    char buffer[1 << 16];
    // The last read usually comes up short and fails the stream, but gcount() still tells how many
    // bytes arrived, so they are added before the loop tests again.
    while (in) {
        in.read(buffer, sizeof buffer);
        hash.add(buffer, static_cast<std::size_t>(in.gcount()));
    }
    // End of file does not set bad(), only a read error does; hex is then left untouched.
    if (in.bad())
        return false;
    hex = hash.hex();
    return true;
}

}  // namespace depletion
