/*
 * Turns raw text into lines, cells and numbers. A table row loses its carriage return, is cut into
 * cells and checked for required ones before conversion, since cell_number gives 0 for an empty
 * cell too.
 */
#include "simulation/text_line.h"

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
    // After a trailing separator start equals text.size(), for which substr gives an empty string:
    // "a," yields "a" and "".
    cells.push_back(text.substr(start));
    return cells;
}

bool has_required_cells(const std::vector<std::string>& cells, int last_cell) {
    // Guards the indexing below: last_cell 16 needs at least 17 cells.
    if (static_cast<long long>(cells.size()) <= last_cell)
        return false;
    for (int i = 0; i <= last_cell; ++i) {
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

LineRead read_line(std::istream& in, std::string& line, std::size_t max_bytes) {
    line.clear();
    std::streambuf* buffer = in.rdbuf();
    if (buffer == nullptr || !in.good()) {
        in.setstate(std::ios::failbit);
        return LineRead::end;
    }
    using traits = std::char_traits<char>;
    bool any = false;
    bool too_long = false;
    for (;;) {
        // Reading the buffer directly bypasses the stream's state, so the end must be flagged by
        // hand.
        const traits::int_type c = buffer->sbumpc();
        if (traits::eq_int_type(c, traits::eof())) {
            // An unterminated last line sets eofbit alone, so the stream still tests true; the
            // next call returns end.
            in.setstate(any ? std::ios::eofbit : std::ios::eofbit | std::ios::failbit);
            break;
        }
        any = true;
        if (traits::to_char_type(c) == '\n')
            break;
        // Excess bytes are consumed but not stored, which bounds memory and leaves the next call
        // at a fresh line.
        if (line.size() >= max_bytes)
            too_long = true;
        else
            line.push_back(traits::to_char_type(c));
    }
    if (too_long) {
        line.clear();
        return LineRead::too_long;
    }
    return any ? LineRead::line : LineRead::end;
}

bool looks_like_utf16(const std::string& first_line) {
    if (first_line.size() >= 2) {
        const unsigned char a = static_cast<unsigned char>(first_line[0]);
        const unsigned char b = static_cast<unsigned char>(first_line[1]);
        if ((a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF))
            return true;
    }
    // ASCII characters in UTF-16 carry a zero byte, which reveals text without a byte-order mark.
    return first_line.find('\0') != std::string::npos;
}

}  // namespace depletion
