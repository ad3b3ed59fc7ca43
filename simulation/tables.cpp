#include "simulation/tables.h"

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "simulation/text_line.h"

namespace depletion {

namespace {

// Both tables share one row layout: six names, eleven required numbers,
// two optional numbers, an optional change triple and disruption triples.
constexpr int kLastRequiredCell = 16;

std::string join_key(const std::vector<std::string>& cells) {
    std::string key = cells[0];
    for (std::size_t i = 1; i < 6; ++i) {
        key += '+';
        key += cells[i];
    }
    return key;
}

// Cell 17: the end year, -1 (none) when missing, empty or "NA".
double end_year_cell(const std::vector<std::string>& cells) {
    if (cells.size() > 17 && !absent_cell(cells[17]))
        return cell_number(cells[17]);
    return -1.0;
}

// Cell 18: the capacity, -1 (none) when missing, empty or "NA".
double capacity_cell(const std::vector<std::string>& cells) {
    if (cells.size() < 19 || absent_cell(cells[18]))
        return -1.0;
    return cell_number(cells[18]);
}

// The change triple (cells 19 to 21) exists when the row reaches cell 21 and
// names a change year; a missing new value keeps the row's own value.
bool has_change_triple(const std::vector<std::string>& cells) {
    return cells.size() >= 22 && !absent_cell(cells[19]);
}

std::vector<Disruption> disruption_cells(const std::vector<std::string>& cells) {
    std::vector<Disruption> disruptions;
    for (std::size_t k = 22; k + 2 < cells.size(); k += 3) {
        if (absent_cell(cells[k]) || absent_cell(cells[k + 1]) || absent_cell(cells[k + 2]))
            continue;
        Disruption disruption;
        disruption.disrstart = cell_number(cells[k]);
        disruption.disrend = cell_number(cells[k + 1]);
        disruption.disrlevel = 1.0;
        disruption.disrfactor = cell_number(cells[k + 2]);
        disruptions.push_back(disruption);
    }
    return disruptions;
}

// Calls on_row(cells) for every non-empty line after the header, in file order.
template <class OnRow>
void read_rows(std::istream& in, OnRow on_row) {
    std::string line;
    long long line_number = 0;
    while (std::getline(in, line)) {
        const bool header = line_number == 0;
        ++line_number;
        if (header)
            continue;
        drop_carriage_return(line);
        if (line.empty())
            continue;
        on_row(split_cells(line, ','));
    }
}

// The cells from 17 on, the same in both tables: the end year, the capacity,
// the change triple (a missing new rate keeps the row's own rate) and the
// disruption triples.
template <class Row>
void read_shared_tail(const std::vector<std::string>& cells, double own_rate, Row& row) {
    row.endyear = end_year_cell(cells);
    row.capacity = capacity_cell(cells);
    if (has_change_triple(cells)) {
        ScheduledChange change;
        change.change_year = cell_number(cells[19]);
        change.new_value = absent_cell(cells[20]) ? own_rate : cell_number(cells[20]);
        change.new_capacity = absent_cell(cells[21]) ? -1.0 : cell_number(cells[21]);
        row.changes.push_back(change);
    }
    row.disruptions = disruption_cells(cells);
}

}  // namespace

bool absent_cell(const std::string& cell) {
    return cell.empty() || cell == "NA";
}

bool mine_row(const std::vector<std::string>& cells, MineRow& row) {
    if (!has_required_cells(cells, kLastRequiredCell))
        return false;
    row.key = join_key(cells);
    row.startyear = cell_number(cells[6]);
    row.earlypeak = cell_number(cells[7]);
    row.latepeak = cell_number(cells[8]);
    row.earlylife = cell_number(cells[9]);
    row.latelife = cell_number(cells[10]);
    row.peakmidyear = cell_number(cells[11]);
    row.peaksteepness = cell_number(cells[12]);
    row.discrate = cell_number(cells[13]);
    row.rampup = cell_number(cells[14]);
    row.upgradeyears = cell_number(cells[15]);
    row.resourceURR = cell_number(cells[16]);
    read_shared_tail(cells, row.discrate, row);
    return true;
}

bool field_row(const std::vector<std::string>& cells, std::ostream& messages, FieldRow& row) {
    const bool accepted = has_required_cells(cells, kLastRequiredCell);
    messages << cells.size() << ' ' << (accepted ? '1' : '0') << '\n';
    if (!accepted) {
        messages << "issues exist\n";
        return false;
    }
    row.key = join_key(cells);
    row.startyear = cell_number(cells[6]);
    row.wellsscale = cell_number(cells[7]);
    row.rampup = cell_number(cells[8]);
    row.peakfraction = cell_number(cells[9]);
    row.declinefraction = cell_number(cells[10]);
    row.URRexponent = cell_number(cells[11]);
    row.maxwellURR = cell_number(cells[12]);
    row.totalwells = cell_number(cells[13]);
    row.numberfields = cell_number(cells[14]);
    row.sizeshape = cell_number(cells[15]);
    row.resourceURR = cell_number(cells[16]);
    read_shared_tail(cells, row.wellsscale, row);
    return true;
}

std::vector<MineRow> read_mine_rows(std::istream& in) {
    std::vector<MineRow> table;
    read_rows(in, [&table](const std::vector<std::string>& cells) {
        MineRow row;
        if (mine_row(cells, row))
            table.push_back(std::move(row));
    });
    return table;
}

std::vector<FieldRow> read_field_rows(std::istream& in, std::ostream& messages) {
    std::vector<FieldRow> table;
    read_rows(in, [&table, &messages](const std::vector<std::string>& cells) {
        FieldRow row;
        if (field_row(cells, messages, row))
            table.push_back(std::move(row));
    });
    return table;
}

std::vector<MineRow> read_mine_table(const std::string& path) {
    std::ifstream in(path);
    if (!in.is_open())
        return {};
    return read_mine_rows(in);
}

std::vector<FieldRow> read_field_table(const std::string& path, std::ostream& messages) {
    std::ifstream in(path);
    if (!in.is_open())
        return {};
    return read_field_rows(in, messages);
}

}  // namespace depletion
