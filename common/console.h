#pragma once
// Where a run's console text goes. The command line hands in its standard
// output and standard error; the library and the tests hand in string
// streams, so that simulations side by side in one process share nothing.
// The models themselves only ever see `out`, as a plain std::ostream&.

#include <ostream>

namespace depletion {

struct Console {
    std::ostream& out;  // warnings, echoes of the input rows, the year count
    std::ostream& err;  // the notice of a run that had to be stopped
};

}  // namespace depletion
