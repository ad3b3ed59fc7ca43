#include "driver/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <streambuf>
#include <vector>

namespace depletion {

namespace {

constexpr std::size_t kNameMax = 255;  // bytes in one file name on Linux
constexpr std::size_t kBufferSize = 1 << 16;

// A stream buffer writing to a file descriptor; a failed write makes the
// stream fail, and every later write is dropped.
class DescriptorBuffer : public std::streambuf {
  public:
    explicit DescriptorBuffer(int fd) : fd_(fd), buffer_(kBufferSize) {
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }
    bool failed() const { return failed_; }
    // Writes what is buffered; false once anything failed.
    bool drain() {
        const char* data = pbase();
        std::size_t left = static_cast<std::size_t>(pptr() - pbase());
        while (left > 0 && !failed_) {
            const ssize_t n = ::write(fd_, data, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                failed_ = true;
                break;
            }
            data += n;
            left -= static_cast<std::size_t>(n);
        }
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        return !failed_;
    }

  protected:
    int_type overflow(int_type ch) override {
        if (!drain())
            return traits_type::eof();
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }
    int sync() override { return drain() ? 0 : -1; }

  private:
    int fd_;
    std::vector<char> buffer_;
    bool failed_ = false;
};

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string name_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// FNV-1a, 64 bits: a short, fixed spelling of a long name.
std::uint64_t name_hash(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace

std::string partial_name(const std::string& path) {
    const std::string name = name_of(path);
    std::string partial = "." + name + ".partial";
    if (partial.size() > kNameMax) {
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(name_hash(name)));
        partial = std::string(".partial-") + hex;
    }
    return folder_of(path) + partial;
}

struct AtomicFile::State {
    std::string path;
    std::string partial;
    int fd = -1;
    std::unique_ptr<DescriptorBuffer> buffer;
    std::ostream stream{nullptr};
};

AtomicFile::AtomicFile() : state_(std::make_unique<State>()) {}

AtomicFile::~AtomicFile() {
    abandon();
}

bool AtomicFile::open(const std::string& path) {
    abandon();
    State& s = *state_;
    s.stream.clear();
    s.stream.rdbuf(nullptr);
    s.stream.setstate(std::ios::badbit);
    // What would keep the file itself from being written under its name
    // fails here, as opening it would have: a folder in its place, or a name
    // too long for the file system.
    struct stat st;
    if (name_of(path).size() > kNameMax)
        return false;
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return false;
    const std::string partial = partial_name(path);
    // A leftover of a killed run (or anything else) at the temporary name is
    // removed first; the new one is created afresh, never through a link.
    ::unlink(partial.c_str());
    const int fd =
        ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    s.path = path;
    s.partial = partial;
    s.fd = fd;
    s.buffer = std::make_unique<DescriptorBuffer>(fd);
    s.stream.rdbuf(s.buffer.get());
    s.stream.clear();
    return true;
}

bool AtomicFile::isopen() const {
    return state_->fd >= 0;
}

std::ostream& AtomicFile::stream() {
    return state_->stream;
}

bool AtomicFile::commit() {
    State& s = *state_;
    if (s.fd < 0)
        return false;
    s.stream.flush();
    bool written = !s.stream.fail() && s.buffer->drain();
    if (::close(s.fd) != 0)
        written = false;
    s.fd = -1;
    if (written && ::rename(s.partial.c_str(), s.path.c_str()) != 0)
        written = false;
    if (!written)
        ::unlink(s.partial.c_str());
    s.stream.rdbuf(nullptr);
    s.stream.setstate(std::ios::badbit);
    s.buffer.reset();
    return written;
}

void AtomicFile::abandon() {
    State& s = *state_;
    if (s.fd < 0)
        return;
    ::close(s.fd);
    s.fd = -1;
    ::unlink(s.partial.c_str());
    s.stream.rdbuf(nullptr);
    s.stream.setstate(std::ios::badbit);
    s.buffer.reset();
}

}  // namespace depletion
