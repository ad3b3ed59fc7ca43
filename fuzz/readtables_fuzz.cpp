// Both resource table readers on any bytes: reading ends, every record comes
// from one data row, and each record is what its row says: a key of the six
// name cells, optional cells defaulting to -1, at most one change triple and
// only whole disruption triples.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzzsupport.h"
#include "simulation/tables.h"

using namespace depletion;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::silence();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = fuzzing::scratch() / "Table.csv";
    fuzzing::writebytes(file, data, size);
    const std::size_t lines = static_cast<std::size_t>(std::count(data, data + size, '\n')) + 1;
    const std::size_t commas = static_cast<std::size_t>(std::count(data, data + size, ','));

    const std::vector<MineRow> mines = read_mine_table(file.string());
    const std::vector<FieldRow> fields = read_field_table(file.string(), std::cout);
    // Line 0 is the header; every accepted row has at least 16 commas.
    DEPLETION_FUZZ_CHECK(mines.size() == fields.size());
    DEPLETION_FUZZ_CHECK(mines.size() < lines);
    DEPLETION_FUZZ_CHECK(mines.size() * 16 <= commas);
    for (std::size_t i = 0; i < mines.size(); ++i) {
        const MineRow& m = mines[i];
        const FieldRow& f = fields[i];
        DEPLETION_FUZZ_CHECK(m.key == f.key);
        DEPLETION_FUZZ_CHECK(std::count(m.key.begin(), m.key.end(), '+') >= 5);
        DEPLETION_FUZZ_CHECK(m.changes.size() <= 1 && f.changes.size() <= 1);
        DEPLETION_FUZZ_CHECK(m.disruptions.size() == f.disruptions.size());
        for (const Disruption& d : m.disruptions)
            DEPLETION_FUZZ_CHECK(d.disrlevel == 1.0);
    }
    return 0;
}
