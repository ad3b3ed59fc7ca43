#include "simulation/textline.h"

#include <cstdlib>

namespace depletion {

std::vector<std::string> split_cells(const std::string& text, char sep) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    std::size_t length = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == sep) {
            cells.push_back(text.substr(start, length));
            length = 0;
            start = i + 1;
        } else {
            ++length;
        }
    }
    cells.push_back(text.substr(start));
    return cells;
}

bool has_required_cells(const std::vector<std::string>& cells, int n) {
    if (static_cast<long long>(cells.size()) <= n)
        return false;
    for (int i = 0; i <= n; ++i) {
        if (cells[static_cast<std::size_t>(i)].empty())
            return false;
    }
    return true;
}

// The program never changes the C library's locale, so strtod reads "." as
// the decimal mark whatever the user's environment says.
double cell_number(const std::string& cell) {
    return std::strtod(cell.c_str(), nullptr);
}

void drop_carriage_return(std::string& line) {
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
}

}  // namespace depletion
