/*
 * Gathers the three input files of a run into a RunInputs, from a folder or from text already in
 * memory. Both routes send the tables through read_table_text and finish with note_refused, so the
 * same content is cut and refused alike. Unusable input is reported in the result's fields, not by
 * an exception, so a caller has to look at refused before using the data.
 */
#include "driver/inputs.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "driver/paths.h"
#include "simulation/text_line.h"

namespace depletion {

std::string parameter_path(const std::string& folder) {
    return join_path(join_path(folder, "Inputs"), "Interaction.csv");
}

std::string field_path(const std::string& folder) {
    return join_path(join_path(folder, "Inputs"), "Field.csv");
}

std::string mine_path(const std::string& folder) {
    return join_path(join_path(folder, "Inputs"), "Mine.csv");
}

namespace {

// Like long_line_message, this is only the end of a sentence: note_refused puts the file's path in
// front.
std::string utf16_message() {
    return " is UTF-16 text (an editor's \"Unicode\" export), which the program cannot read: "
           "save it as UTF-8 and run again";
}

std::string long_line_message(long long number) {
    return ": line " + std::to_string(number) + " is longer than " + std::to_string(kMaxLineBytes) +
           " bytes; no line of an input file is that long: is it the right file?";
}

}  // namespace

TableText read_table_text(std::istream& in) {
    TableText table;
    std::string line;
    bool header = true;
    long long number = 0;
    for (;;) {
        const LineRead read = read_line(in, line, kMaxLineBytes);
        if (read == LineRead::end)
            break;
        // Counts the header and blank lines too, so the number in a message is the one an editor
        // shows.
        ++number;
        if (read == LineRead::too_long) {
            // Drops the header and rows read so far, so a refused table holds no partial data.
            table = TableText{};
            table.refused = long_line_message(number);
            return table;
        }
        if (header) {
            // Only the first line is tested for UTF-16, before it is stored as the header.
            if (looks_like_utf16(line)) {
                table.refused = utf16_message();
                return table;
            }
            table.header = line;
            header = false;
            continue;
        }
        // Done before the empty test, so a blank line ending in a carriage return is skipped like
        // any other.
        drop_carriage_return(line);
        if (line.empty())
            continue;
        table.rows.push_back(split_cells(line, ','));
    }
    return table;
}

// Writes plain line ends, and the blank lines skipped on reading do not come back, so the text can
// differ from the file it came from.
std::string table_text(const TableText& table) {
    std::string text = table.header;
    text += '\n';
    for (const std::vector<std::string>& row : table.rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c > 0)
                text += ',';
            text += row[c];
        }
        text += '\n';
    }
    return text;
}

namespace {

// The UTF-16 and line length checks of the parameter file, read whole.
std::string parameter_text_refused(const std::string& text) {
    // Without a line end first_end is npos and substr takes the whole text.
    const std::size_t first_end = text.find('\n');
    if (looks_like_utf16(text.substr(0, first_end)))
        return utf16_message();
    long long number = 0;
    // Walks the lines without copying them. In "ab\ncd" the lines run from 0 to 2 and from 3 to 5;
    // start then becomes 6, past the size, and the loop ends. A final line end does not count as
    // one more line.
    for (std::size_t start = 0; start < text.size();) {
        ++number;
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end - start > kMaxLineBytes)
            return long_line_message(number);
        start = end + 1;
    }
    return std::string();
}

// The first reason a file cannot be read, with the file's path.
void note_refused(RunInputs& inputs) {
    // Needs folder and all three inputs filled in. refused first holds the bare message and then
    // gets the path; a parameter file problem wins over the field table, and that over the mine
    // table.
    inputs.refused = parameter_text_refused(inputs.parameters.text);
    if (!inputs.refused.empty())
        inputs.refused = parameter_path(inputs.folder) + inputs.refused;
    else if (!inputs.fields.refused.empty())
        inputs.refused = field_path(inputs.folder) + inputs.fields.refused;
    else if (!inputs.mines.refused.empty())
        inputs.refused = mine_path(inputs.folder) + inputs.mines.refused;
}

TableText read_table_file(const std::string& path) {
    // A folder opens as a stream on some systems but is no table.
    std::error_code error;
    std::ifstream in;
    // With the error code argument a failed check does not throw but gives false, and the open
    // below then decides.
    if (!std::filesystem::is_directory(path, error))
        in.open(path);
    if (!in.is_open()) {
        TableText missing;
        missing.missing = true;
        return missing;
    }
    return read_table_text(in);
}

}  // namespace

RunInputs read_run_inputs(const std::string& folder) {
    RunInputs inputs;
    inputs.folder = folder;
    const std::string path = parameter_path(folder);
    // A folder opens as a stream on some systems but has no lines to read.
    std::error_code error;
    std::ifstream in;
    // Binary mode keeps carriage returns in the text on every platform, so an edit can write them
    // back.
    if (!std::filesystem::is_directory(path, error))
        in.open(path, std::ios::binary);
    inputs.parameters.readable = in.is_open();
    if (in.is_open()) {
        std::ostringstream text;
        // An empty file leaves the text empty but still counts as readable.
        text << in.rdbuf();
        inputs.parameters.text = text.str();
    }
    inputs.fields = read_table_file(field_path(folder));
    inputs.mines = read_table_file(mine_path(folder));
    note_refused(inputs);
    return inputs;
}

RunInputs run_inputs_from_text(const std::string& folder, const InputFileText& parameters,
                               const InputFileText& fields, const InputFileText& mines) {
    RunInputs inputs;
    inputs.folder = folder;
    inputs.parameters.readable = parameters.present;
    // The text stays empty when the file is not present, matching a file that could not be opened.
    if (parameters.present)
        inputs.parameters.text = parameters.text;
    const auto table = [](const InputFileText& file) {
        if (!file.present)
            return TableText{};
        // The text is wrapped in a stream so that the same parser serves both routes.
        std::istringstream in(file.text);
        return read_table_text(in);
    };
    inputs.fields = table(fields);
    inputs.mines = table(mines);
    note_refused(inputs);
    return inputs;
}

}  // namespace depletion
