// The parameter file reader on any bytes: whatever the file holds, reading
// it ends, counts no more lines than the file has line ends (plus one), and
// takes the fixed constants from nowhere but itself.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iostream>

#include "driver/interaction.h"
#include "fuzz/fuzzsupport.h"

using namespace depletion;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::silence();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = fuzzing::scratch() / "Interaction.csv";
    fuzzing::writebytes(file, data, size);
    const ParameterFile r = read_parameter_file(file.string(), std::cout);
    DEPLETION_FUZZ_CHECK(r.opened);
    const auto lineends = static_cast<int>(std::count(data, data + size, '\n'));
    DEPLETION_FUZZ_CHECK(r.lines >= 0 && r.lines <= lineends + 1);
    DEPLETION_FUZZ_CHECK(r.params.recycling.size() == 6 && r.params.recycling[0] == 0.0);
    DEPLETION_FUZZ_CHECK(r.params.coalmidyear == 1966.0 && r.params.gashigh == 27.0);
    return 0;
}
