#pragma once
// Splitting comma-separated lines and resource keys.

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

namespace depletion {

// Cuts text at every sep; k separators always give k + 1 cells, empty ones kept.
std::vector<std::string> split_cells(const std::string& text, char sep);

// true when the list reaches cell last_cell and none of cells 0..last_cell is empty.
bool has_required_cells(const std::vector<std::string>& cells, int last_cell);

// Converts a cell as strtod does in the C locale: leading blanks skipped, the
// longest numeric prefix taken, 0 when there is none.
double cell_number(const std::string& cell);

// Removes one trailing carriage return, so that files with CR LF line ends
// read like files with LF line ends.
void drop_carriage_return(std::string& line);

// The longest line the input readers take: no row of a table comes near it,
// and it bounds what one line can cost once cut into cells (about 32 bytes
// a cell, so a line of commas of this length takes some 130 MB).
constexpr std::size_t kMaxLineBytes = std::size_t{1} << 22;  // 4 MiB

enum class LineRead { line, end, too_long };

// Reads one line as std::getline does (the line end not kept; a last line
// without one still counts), keeping at most max_bytes of it. A longer line
// gives too_long and is skipped to its end; end when nothing was left.
LineRead read_line(std::istream& in, std::string& line, std::size_t max_bytes);

// True when a file's first line shows UTF-16 (or UTF-32) text: it starts
// with the byte-order mark FF FE or FE FF, or holds a NUL byte.
bool looks_like_utf16(const std::string& first_line);

}  // namespace depletion
