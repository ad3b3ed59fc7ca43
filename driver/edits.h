#pragma once
// Edits of a run's inputs by target, the same in Python and in ensemble
// files:
//   kDD                                   a parameter, by its name
//   Field.csv:resourceURR                 that column in every row of a table
//   Mine.csv:capacity[Continent=Asia;Mineral=Coal]
//                                         the rows where every Key=Value holds
// The keys of a selection are the six name columns (Continent, Country,
// Region, Mineral, Type, Number), compared as written. Columns are found by
// position (the program never reads a header line): the names are those of
// docs/inputs.md, the disruption triples numbered from 1 (disrstart1,
// disrend1, disrfactor1, disrstart2, ...). The new number is written into
// the cell as text that reads back as exactly that double, so the run reads
// it as if it had been written there.

#include <cstddef>
#include <string>
#include <vector>

#include "driver/inputs.h"

namespace depletion {

enum class EditHow { set, scale, add };

enum class TargetFile { parameters, fields, mines };

// A target resolved against one set of inputs: the parameter line, or the
// table, cell and rows it names.
struct Target {
    TargetFile file = TargetFile::parameters;
    std::size_t line = 0;  // parameter line, counted from 0
    std::size_t cell = 0;  // table cell, counted from 0
    std::vector<std::size_t> rows;
};

struct Edit {
    Target target;
    EditHow how = EditHow::set;
    double number = 0.0;
};

// A table's column names (the six names, the numbers, the optional cells up
// to the change triple); the parameter names are those of interaction.h.
const std::vector<std::string>& column_names(TargetFile table);
// The name of any cell of a table, disruption cells included.
std::string column_name(TargetFile table, std::size_t cell);
// The cell a column name stands for (a column of column_names, or
// disrstartN, disrendN, disrfactorN for N from 1 to 10000), or false.
bool find_column(TargetFile table, const std::string& name, std::size_t& cell);

// Resolves text against inputs; false with a message in error when the
// target names no parameter, no column, a number cell that is a name, or a
// selection that matches no row.
bool resolve_target(const RunInputs& inputs, const std::string& text, Target& target,
                    std::string& error);

// The number a cell holds for the program, or NaN for "none": a missing or
// empty cell, or "NA" in an optional cell (17 on). The parameter value of a
// line as the program reads it.
double table_value(const std::vector<std::string>& row, std::size_t cell);
double parameter_value(const std::string& parameter_text, std::size_t line, bool& present);

// The shortest text strtod reads back as exactly value: std::to_chars in
// its shortest form.
std::string number_text(double value);
// The same text made with printf and strtod alone, for standard libraries
// without a floating-point std::to_chars (the WebAssembly build's libc++
// 13); number_text uses it there.
std::string shortest_number_text(double value);

// The value an edit gives a cell that holds old_value: number ("set"),
// old_value * number ("scale") or old_value + number ("add"), in IEEE double.
double edited_number(double old_value, EditHow how, double number);

// Applies an edit: "set" writes the number; "scale" and "add" change the
// value the cell holds (cell * number, cell + number in IEEE double) and
// leave a cell holding "none" as it is. NaN written into an optional cell
// is "NA" (none). A parameter line without a value cell becomes
// "name,value".
void apply_edit(RunInputs& inputs, const Edit& edit);

}  // namespace depletion
