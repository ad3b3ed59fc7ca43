#pragma once
// Splitting comma-separated lines and resource keys.

#include <string>
#include <vector>

namespace depletion {

// Cuts text at every sep; k separators always give k + 1 cells, empty ones kept.
std::vector<std::string> split_cells(const std::string& text, char sep);

// true when the list has more than n cells and none of cells 0..n is empty.
bool has_required_cells(const std::vector<std::string>& cells, int n);

// Converts a cell as strtod does in the C locale: leading blanks skipped, the
// longest numeric prefix taken, 0 when there is none.
double cell_number(const std::string& cell);

// Removes one trailing carriage return, so that files with CR LF line ends
// read like files with LF line ends.
void drop_carriage_return(std::string& line);

}  // namespace depletion
