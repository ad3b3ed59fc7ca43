#pragma once
// The conventions every output table shares: a header of the six name
// columns, URR, Peak Year, Peak Rate and one column per year; data rows whose
// every cell ends with a comma; numbers in the default stream format.

#include <fstream>
#include <string>
#include <vector>

namespace depletion {

// An output file. A file that cannot be opened, written or closed prints
// "doh" and its path on standard output and counts as lost output.
class outputfile {
public:
    explicit outputfile(const std::string& path);
    bool isopen() const { return out_.is_open(); }
    std::ofstream& stream() { return out_; }
    // Closes the file; false (and "doh" with the path) when anything was lost.
    bool close();
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::ofstream out_;
};

void writeheader(std::ostream& out, int firstyear, int lastyear);

template <class T>
void writecell(std::ostream& out, const T& value) {
    out << value << ',';
}

}  // namespace depletion
