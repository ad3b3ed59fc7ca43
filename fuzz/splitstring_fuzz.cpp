// split_cells and has_required_cells on any text: k separators give k + 1 cells
// that join back into the text, and has_required_cells agrees with its
// definition. The first byte is the separator, the second the count n.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzzsupport.h"
#include "simulation/text_line.h"

using namespace depletion;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const char sep = static_cast<char>(data[0]);
    const int n = static_cast<int>(static_cast<std::int8_t>(data[1]));
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    const std::vector<std::string> cells = split_cells(text, sep);
    std::size_t separators = 0;
    for (char c : text)
        separators += c == sep ? 1 : 0;
    DEPLETION_FUZZ_CHECK(cells.size() == separators + 1);
    std::string joined = cells[0];
    for (std::size_t i = 1; i < cells.size(); ++i) {
        joined += sep;
        joined += cells[i];
    }
    DEPLETION_FUZZ_CHECK(joined == text);

    bool expected = static_cast<long long>(cells.size()) > n;
    for (int i = 0; expected && i <= n; ++i)
        expected = !cells[static_cast<std::size_t>(i)].empty();
    DEPLETION_FUZZ_CHECK(has_required_cells(cells, n) == expected);
    return 0;
}
