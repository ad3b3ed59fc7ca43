#pragma once
// The inputs of a run held in memory: the three files of a run folder's
// Inputs/ as the program reads them, so that a run from memory prints and
// computes exactly what a run of the same files would.

#include <istream>
#include <string>
#include <vector>

namespace depletion {

// Inputs/Interaction.csv: its text as it is (only the position of a line
// counts, and its reading depends on every line end).
struct ParameterText {
    bool readable = false;  // false: the file could not be read
    std::string text;
};

// Inputs/Field.csv or Inputs/Mine.csv: the header line (never read) and the
// data rows, each a non-empty line after the header cut at every comma (a
// carriage return before the line end dropped). A missing file reads as a
// table without rows, as the program reads it.
struct TableText {
    std::string header;
    std::vector<std::vector<std::string>> rows;
    // Why the table cannot be read ("" when it can): UTF-16 text, or a line
    // longer than kMaxLineBytes (its number given).
    std::string refused;
    // The file could not be opened (absent, or unreadable): the run goes on
    // without the table and says so on the console.
    bool missing = false;
};

struct RunInputs {
    std::string folder;  // the run folder as named: messages name the paths below it
    ParameterText parameters;
    TableText fields;
    TableText mines;
    // The first reason a file cannot be read as text of the program's own
    // (UTF-16, a line too long), with the file's path; "" when none.
    std::string refused;
};

// Reads RUNFOLDER/Inputs/{Interaction,Field,Mine}.csv; nothing is printed.
// A file in UTF-16, or with a line longer than kMaxLineBytes, sets refused
// (the run then stops before it echoes anything).
RunInputs read_run_inputs(const std::string& folder);
TableText read_table_text(std::istream& in);

// The bytes of one input file, or a file that is not there.
struct InputFileText {
    bool present = false;
    std::string text;
};
// The inputs of RUNFOLDER from the bytes of its files, read as
// read_run_inputs reads the files themselves (the explorer page runs
// dropped files this way).
RunInputs run_inputs_from_text(const std::string& folder, const InputFileText& parameters,
                               const InputFileText& fields, const InputFileText& mines);
// The text of a table that reads back as the same header and rows.
std::string table_text(const TableText& table);

// The paths the messages of a run name.
std::string parameter_path(const std::string& folder);
std::string field_path(const std::string& folder);
std::string mine_path(const std::string& folder);

}  // namespace depletion
