#include "driver/inputs.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "driver/paths.h"
#include "simulation/textline.h"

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

TableText read_table_text(std::istream& in) {
    TableText table;
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (header) {
            table.header = line;
            header = false;
            continue;
        }
        drop_carriage_return(line);
        if (line.empty())
            continue;
        table.rows.push_back(split_cells(line, ','));
    }
    return table;
}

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

TableText read_table_file(const std::string& path) {
    std::ifstream in(path);
    if (!in.is_open())
        return TableText{};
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
    if (!std::filesystem::is_directory(path, error))
        in.open(path, std::ios::binary);
    inputs.parameters.readable = in.is_open();
    if (in.is_open()) {
        std::ostringstream text;
        text << in.rdbuf();
        inputs.parameters.text = text.str();
    }
    inputs.fields = read_table_file(field_path(folder));
    inputs.mines = read_table_file(mine_path(folder));
    return inputs;
}

}  // namespace depletion
