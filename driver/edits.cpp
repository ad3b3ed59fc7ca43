/*
 * Turns a written target such as a column with a row selection into positions in loaded inputs,
 * then rewrites the text at those positions. resolve_target does the lookup and its error
 * messages; the Target it fills holds plain indices, so apply_edit must be given inputs with the
 * same rows, such as a copy of those it was resolved against. Edits change cells but do not add or
 * remove rows, so resolved targets stay valid while several edits are applied in turn, each seeing
 * the results of the one before. New values go in as text from number_text, and the value
 * functions read cells back through cell_number.
 */
#include "driver/edits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "driver/interaction.h"
#include "simulation/tables.h"
#include "simulation/text_line.h"

namespace depletion {

namespace {

// Cells 0 to 5 are names and cannot be edited. resolve_target also uses this count as its mark for
// a key that was not found.
constexpr std::size_t kNameCells = 6;
// endyear in both tables; from this cell on "NA" counts as none.
constexpr std::size_t kFirstOptionalCell = 17;
// Must equal the length of both lists in column_names (22), since the disruption cells are
// numbered straight on from them.
constexpr std::size_t kFirstDisruptionCell = 22;
// A bound on the disruption triples a target may name, so that a typing
// slip cannot ask for rows of millions of cells.
constexpr std::size_t kMaxDisruptionTriple = 10000;

// The index in this array is the cell's offset within its triple, so the order matters.
const char* const kDisruptionColumns[3] = {"disrstart", "disrend", "disrfactor"};

// The text of Interaction.csv cut at every line end: piece k is line k.
std::vector<std::string> cut_lines(const std::string& text) {
    return split_cells(text, '\n');
}

// The number of lines the parameter reader counts: the empty text after a
// final line end is not a line.
std::size_t counted_lines(const std::vector<std::string>& pieces) {
    // The pieces must not be empty, as back() is read. "a\nb\n" is cut into "a", "b" and "", which
    // counts as 2 lines.
    return pieces.back().empty() ? pieces.size() - 1 : pieces.size();
}

// Undoes cut_lines: line ends go only between pieces, so a final empty piece brings back the final
// line end and a text without one gains none.
std::string join_lines(const std::vector<std::string>& pieces) {
    std::string text;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (k > 0)
            text += '\n';
        text += pieces[k];
    }
    return text;
}

// Takes decimal digits only, with no sign or space. At most 9 of them are allowed, so the value
// stays below 1000000000 and cannot overflow; leading zeros pass, so "007" gives 7. After a false
// return value may hold a partial number.
bool parse_count(const std::string& digits, std::size_t& value) {
    if (digits.empty() || digits.size() > 9)
        return false;
    value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return true;
}

// Used in the error for an unknown column, so the name columns, which no edit may change, are left
// out.
std::string column_list(TargetFile table) {
    std::string list;
    const std::vector<std::string>& names = column_names(table);
    for (std::size_t c = kNameCells; c < names.size(); ++c) {
        list += names[c];
        list += ", ";
    }
    return list + "disrstartN, disrendN, disrfactorN (N from 1)";
}

// The index of a name in parameter_names is also its line in the file, so finding the name gives
// the line.
bool resolve_parameter(const RunInputs& inputs, const std::string& text, Target& target,
                       std::string& error) {
    const std::vector<std::string>& names = parameter_names();
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (names[k] != text)
            continue;
        // Tested before the lines are counted: an unreadable file has empty text and would
        // otherwise be reported as too short.
        if (!inputs.parameters.readable) {
            error = parameter_path(inputs.folder) + " cannot be read, so " + text +
                    " cannot be changed";
            return false;
        }
        const std::size_t lines = counted_lines(cut_lines(inputs.parameters.text));
        // The line has to exist already, because apply_edit adds no lines. kDD has index 3, so the
        // file needs at least 4 lines.
        if (k >= lines) {
            error = text + " is line " + std::to_string(k + 1) + " of Interaction.csv, which has " +
                    std::to_string(lines) + " lines";
            return false;
        }
        target.file = TargetFile::parameters;
        target.line = k;
        return true;
    }
    std::string list;
    for (const std::string& name : names)
        list += (list.empty() ? "" : ", ") + name;
    error = "unknown parameter '" + text + "' (the parameters: " + list +
            "; a table column is written Field.csv:COLUMN or Mine.csv:COLUMN)";
    return false;
}

}  // namespace

// Tries the fixed names first, then the numbered disruption names. On false, cell is left as it
// was.
bool find_column(TargetFile table, const std::string& name, std::size_t& cell) {
    const std::vector<std::string>& names = column_names(table);
    for (std::size_t c = 0; c < names.size(); ++c) {
        if (names[c] == name) {
            cell = c;
            return true;
        }
    }
    for (std::size_t k = 0; k < 3; ++k) {
        const std::string prefix = kDisruptionColumns[k];
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::size_t triple = 0;
        // A triple of 0 has to be refused here, since triple - 1 below is unsigned and would wrap.
        if (!parse_count(name.substr(prefix.size()), triple) || triple == 0 ||
            triple > kMaxDisruptionTriple)
            return false;
        // For "disrend2" k is 1 and triple is 2, so the cell is 22 + 3 * 1 + 1 = 26.
        cell = kFirstDisruptionCell + 3 * (triple - 1) + k;
        return true;
    }
    return false;
}

// The position in a list is the cell's position in a row, so the order must follow the files. The
// lists are static, so the returned reference stays valid. Anything but mines gets the field
// names.
const std::vector<std::string>& column_names(TargetFile table) {
    static const std::vector<std::string> fields = {
        "Continent",       "Country",     "Region",     "Mineral",    "Type",
        "Number",          "startyear",   "wellsscale", "rampup",     "peakfraction",
        "declinefraction", "URRexponent", "maxwellURR", "totalwells", "numberfields",
        "sizeshape",       "resourceURR", "endyear",    "capacity",   "changeyear",
        "newwellsscale",   "newcapacity"};
    static const std::vector<std::string> mines = {
        "Continent",     "Country",    "Region",      "Mineral",      "Type",        "Number",
        "startyear",     "earlypeak",  "latepeak",    "earlylife",    "latelife",    "peakmidyear",
        "peaksteepness", "discrate",   "rampup",      "upgradeyears", "resourceURR", "endyear",
        "capacity",      "changeyear", "newdiscrate", "newcapacity"};
    return table == TargetFile::mines ? mines : fields;
}

// The inverse of find_column: cell 26 gives d = 4, so 4 % 3 = 1 picks "disrend" and 4 / 3 + 1 = 2
// gives "disrend2".
std::string column_name(TargetFile table, std::size_t cell) {
    const std::vector<std::string>& names = column_names(table);
    if (cell < names.size())
        return names[cell];
    const std::size_t d = cell - kFirstDisruptionCell;
    return kDisruptionColumns[d % 3] + std::to_string(d / 3 + 1);
}

// Without a colon the text is a parameter name; with one, the file, the column, the selection and
// the matching rows are settled in that order. The target is filled along the way, so it is only
// complete when the result is true.
bool resolve_target(const RunInputs& inputs, const std::string& text, Target& target,
                    std::string& error) {
    // Clears rows left by an earlier use, since matches are appended below.
    target = Target{};
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        return resolve_parameter(inputs, text, target, error);

    const std::string file = text.substr(0, colon);
    if (file == "Field.csv") {
        target.file = TargetFile::fields;
    } else if (file == "Mine.csv") {
        target.file = TargetFile::mines;
    } else {
        error = "unknown table '" + file + "' in target '" + text +
                "' (the tables: Field.csv, Mine.csv)";
        return false;
    }
    std::string column = text.substr(colon + 1);
    std::string selection;
    bool selected = false;
    const std::size_t open = column.find('[');
    if (open != std::string::npos) {
        if (column.back() != ']') {
            error = "target '" + text + "': a row selection is written [Key=Value;Key=Value]";
            return false;
        }
        // Takes what lies between the brackets. "capacity[Type=X]" has 16 characters with the
        // bracket at 8, so 16 - 8 - 2 = 6 are kept: "Type=X". The closing bracket was checked
        // above, so the subtraction cannot go below zero.
        selection = column.substr(open + 1, column.size() - open - 2);
        column.resize(open);
        selected = true;
    }
    if (!find_column(target.file, column, target.cell)) {
        error = "target '" + text + "': " + file + " has no column '" + column +
                "' (its number columns: " + column_list(target.file) + ")";
        return false;
    }
    if (target.cell < kNameCells) {
        error = "target '" + text + "': " + column + " is a name column; only numbers change";
        return false;
    }

    // The terms of the selection: the six names, each compared as written.
    std::vector<std::pair<std::size_t, std::string>> terms;
    if (selected) {
        for (const std::string& term : split_cells(selection, ';')) {
            const std::size_t equals = term.find('=');
            // Stays at kNameCells when the term has no '=' or an unknown key, which is the error
            // tested below.
            std::size_t key = kNameCells;
            if (equals != std::string::npos) {
                const std::string name = term.substr(0, equals);
                for (std::size_t c = 0; c < kNameCells; ++c)
                    if (column_names(target.file)[c] == name)
                        key = c;
            }
            if (key == kNameCells) {
                error = "target '" + text + "': '" + term +
                        "' is no Key=Value term (keys: Continent, Country, Region, Mineral, "
                        "Type, Number)";
                return false;
            }
            // Splits at the first '=', so the value may hold further ones. An empty value is
            // allowed and matches rows where that cell is empty.
            terms.emplace_back(key, term.substr(equals + 1));
        }
    }
    const TableText& table = target.file == TargetFile::fields ? inputs.fields : inputs.mines;
    // Every term must hold for a row to be taken, and a row too short to have the key's cell does
    // not match. With no terms all rows are taken. The indices are gathered in ascending order.
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const std::vector<std::string>& row = table.rows[r];
        bool holds = true;
        for (const auto& [key, value] : terms)
            holds = holds && key < row.size() && row[key] == value;
        if (holds)
            target.rows.push_back(r);
    }
    // Matching nothing is an error, so a mistyped value is reported and does not become an edit
    // without effect.
    if (target.rows.empty()) {
        error = "target '" + text + "' matches no row of " + file +
                (table.rows.empty() ? " (it has no rows)" : "");
        return false;
    }
    return true;
}

namespace {

// A cell that holds "none": missing, empty, or "NA" in an optional cell.
bool holds_none(const std::vector<std::string>& row, std::size_t cell) {
    if (cell >= row.size() || row[cell].empty())
        return true;
    // In the cells before 17 "NA" is not none; it goes on to cell_number like any other text.
    return cell >= kFirstOptionalCell && absent_cell(row[cell]);
}

}  // namespace

double table_value(const std::vector<std::string>& row, std::size_t cell) {
    // This test also establishes that row[cell] exists before it is read.
    if (holds_none(row, cell))
        return std::numeric_limits<double>::quiet_NaN();
    return cell_number(row[cell]);
}

// A line past the end and an empty line both return 0.0; only present tells them apart.
double parameter_value(const std::string& parameter_text, std::size_t line, bool& present) {
    const std::vector<std::string> pieces = cut_lines(parameter_text);
    present = line < counted_lines(pieces);
    if (!present)
        return 0.0;
    std::string text = pieces[line];
    // Comes before the empty test, so a line holding just a carriage return counts as empty.
    drop_carriage_return(text);
    if (text.empty())
        return 0.0;
    const std::vector<std::string> cells = split_cells(text, ',');
    // A line without a comma is read whole as the number, the way read_parameters does it. With
    // more cells only the second counts.
    return cell_number(cells.size() < 2 ? text : cells[1]);
}

std::string number_text(double value) {
#ifdef DEPLETION_NO_FLOAT_TO_CHARS
    return shortest_number_text(value);
#else
    char buffer[64];
    // The shortest form of a double fits well within 64 bytes, so the error code is not looked at.
    // to_chars writes no terminating zero, hence the string is built up to end.ptr.
    const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end.ptr);
#endif
}

std::string shortest_number_text(double value) {
    if (std::isnan(value))
        return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // -0.0 compares equal to 0.0, so the sign bit is what keeps the minus sign.
    if (value == 0.0)
        return std::signbit(value) ? "-0" : "0";
    // The fewest significant digits that read back as value (17 always do),
    // and the decimal exponent of the first one.
    char buffer[64];
    int digits = 1;
    // Tries 1 to 16 digits; if none reads back as value, the loop ends with digits at 17 and the
    // line after it prints that form.
    for (; digits < 17; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*e", digits - 1, value);
        if (std::strtod(buffer, nullptr) == value)
            break;
    }
    std::snprintf(buffer, sizeof buffer, "%.*e", digits - 1, value);
    const char* const exponent_mark = std::strchr(buffer, 'e');
    // Read from the printed text, so a rounding that carries into a new leading digit is already
    // counted.
    const int exponent = std::atoi(exponent_mark + 1);
    // The shorter of the two forms, the plain one on a tie. Scientific:
    // the digits, a point after the first when there are more, "e", the
    // sign and at least two exponent digits. Plain: the integer digits
    // (zeros after the significant ones), or "0." and the zeros before
    // the first significant digit, then the digits after the point.
    const int exponent_digits = std::abs(exponent) >= 100 ? 3 : 2;
    // 100000 has 1 digit and exponent 5: scientific takes 5 characters and plain 6, giving
    // "1e+05". 0.001 takes 5 either way, so the tie gives "0.001". A minus sign would lengthen
    // both alike and is left out.
    const int scientific = digits + (digits > 1 ? 1 : 0) + 2 + exponent_digits;
    int plain = 0;
    if (exponent < 0)
        plain = 2 + (-exponent - 1) + digits;
    else if (digits > exponent + 1)
        plain = digits + 1;
    else
        plain = exponent + 1;
    if (scientific < plain)
        return buffer;
    // Rounded at the same decimal place as the digits above, so the plain
    // form has the same digits; an integer past them is printed exactly (it
    // is one: a double whose shortest digits end before the point is a
    // whole number), which is the plain text closest to value.
    const int decimals = std::max(0, digits - exponent - 1);
    // 1234.5 has 5 digits and exponent 3, so 1 decimal is printed; 1200 has 2 digits and exponent
    // 3, and its -2 is raised to 0. Plain is only used when no longer than scientific, so the text
    // fits the buffer.
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// For set the old value is ignored and the switch falls through to the last return.
double edited_number(double old_value, EditHow how, double number) {
    switch (how) {
        case EditHow::scale:
            return old_value * number;
        case EditHow::add:
            return old_value + number;
        case EditHow::set:
            break;
    }
    return number;
}

// For a parameter the whole text is cut, one line changed and the text joined again; for a table
// the chosen cell is changed in each target row.
void apply_edit(RunInputs& inputs, const Edit& edit) {
    const Target& target = edit.target;
    if (target.file == TargetFile::parameters) {
        std::vector<std::string> pieces = cut_lines(inputs.parameters.text);
        if (target.line >= counted_lines(pieces))
            return;
        // A reference into pieces, so changes to it reach join_lines below.
        std::string& line = pieces[target.line];
        // The carriage return is taken off before the line is cut, so it does not become part of
        // the value, and put back afterwards to keep the file's line ends.
        const bool carriage_return = !line.empty() && line.back() == '\r';
        if (carriage_return)
            line.pop_back();
        std::vector<std::string> cells = split_cells(line, ',');
        if (line.empty() || cells.size() < 2) {
            // A line "5" for kDD scaled by 2 becomes "kDD,10". An empty line counts as 0, so
            // adding 3 gives 3 and scaling leaves 0.
            const double old_value = line.empty() ? 0.0 : cell_number(line);
            line = parameter_names()[target.line] + "," +
                   number_text(edited_number(old_value, edit.how, edit.number));
        } else {
            // Only the second cell is replaced; the label and any further cells are written back
            // unchanged.
            cells[1] = number_text(edited_number(cell_number(cells[1]), edit.how, edit.number));
            line = cells[0];
            for (std::size_t c = 1; c < cells.size(); ++c)
                line += "," + cells[c];
        }
        if (carriage_return)
            line += '\r';
        inputs.parameters.text = join_lines(pieces);
        return;
    }
    TableText& table = target.file == TargetFile::fields ? inputs.fields : inputs.mines;
    for (std::size_t r : target.rows) {
        // r is not checked against the table, which is why the target must belong to inputs with
        // these rows.
        std::vector<std::string>& row = table.rows[r];
        double value = edit.number;
        // A set does not look at the old cell, so it can also fill one that is missing or holds
        // none.
        if (edit.how != EditHow::set) {
            if (holds_none(row, target.cell))
                continue;  // "none" stays "none"
            value = edited_number(cell_number(row[target.cell]), edit.how, edit.number);
        }
        // Only a set gets here with a short row. Cells added on the way stay empty: setting
        // capacity (18) in a row of 17 cells makes 19, with cell 17 empty.
        if (row.size() <= target.cell)
            row.resize(target.cell + 1);
        // NaN in an optional cell is "none", as the tables show it.
        row[target.cell] = std::isnan(value) && target.cell >= kFirstOptionalCell
                               ? std::string("NA")
                               : number_text(value);
    }
}

}  // namespace depletion
