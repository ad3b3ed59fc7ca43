#pragma once
// The parameter file Inputs/Interaction.csv: 24 lines of a label and a value;
// the line position decides the parameter.

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "simulation/model_parameters.h"

namespace depletion {

// The 24 parameter names in line order: the labels the file is written
// with, the names edits take and the labels of the echo.
const std::vector<std::string>& parameter_names();

struct ParameterFile {
    ModelParameters params;  // the 24 values, the fixed constants and the recycling list
    int lines = 0;           // lines read (the empty text after a final line end is not a line)
    bool opened = false;
};

// Reads the file, echoing lines 0 to 10 to echo; opened is false when the
// file cannot be read (nothing is echoed then).
ParameterFile read_parameter_file(const std::string& path, std::ostream& echo);
// The same from the text of the file.
ParameterFile read_parameters(std::istream& in, std::ostream& echo);

// Sets the parameter of line (0 to 23) to value as the reader sets it from
// the number of that line: timedelay truncated toward zero, lines 19 to 23
// into the recycling list.
void set_parameter(ModelParameters& params, std::size_t line, double value);

}  // namespace depletion
