#include "simulation/tables.h"

#include <fstream>
#include <iostream>

#include "simulation/textline.h"

namespace depletion {

namespace {

// Both tables share one row layout: six names, eleven required numbers,
// two optional numbers, an optional change triple and disruption triples.
constexpr int klastrequiredcell = 16;

bool absent(const std::string& cell) {
    return cell.empty() || cell == "NA";
}

std::string joinkey(const std::vector<std::string>& cells) {
    std::string key = cells[0];
    for (std::size_t i = 1; i < 6; ++i) {
        key += '+';
        key += cells[i];
    }
    return key;
}

// Cell 17: the end year, -1 (none) when missing, empty or "NA".
double endyearcell(const std::vector<std::string>& cells) {
    if (cells.size() > 17 && !absent(cells[17]))
        return cell_number(cells[17]);
    return -1.0;
}

// Cell 18: the capacity, -1 (none) when missing, empty or "NA".
double capacitycell(const std::vector<std::string>& cells) {
    if (cells.size() < 19 || absent(cells[18]))
        return -1.0;
    return cell_number(cells[18]);
}

// The change triple (cells 19 to 21) exists when the row reaches cell 21 and
// names a change year; a missing new value keeps the row's own value.
bool haschange(const std::vector<std::string>& cells) {
    return cells.size() >= 22 && !absent(cells[19]);
}

std::vector<Disruption> disruptioncells(const std::vector<std::string>& cells) {
    std::vector<Disruption> list;
    for (std::size_t k = 22; k + 2 < cells.size(); k += 3) {
        if (absent(cells[k]) || absent(cells[k + 1]) || absent(cells[k + 2]))
            continue;
        Disruption d;
        d.disrstart = cell_number(cells[k]);
        d.disrend = cell_number(cells[k + 1]);
        d.disrlevel = 1.0;
        d.disrfactor = cell_number(cells[k + 2]);
        list.push_back(d);
    }
    return list;
}

// Calls onrow(cells) for every non-empty line after the header, in file order.
template <class Onrow>
void readrows(std::istream& in, Onrow onrow) {
    std::string line;
    long long linenumber = 0;
    while (std::getline(in, line)) {
        const bool header = linenumber == 0;
        ++linenumber;
        if (header)
            continue;
        drop_carriage_return(line);
        if (line.empty())
            continue;
        onrow(split_cells(line, ','));
    }
}

}  // namespace

bool absent_cell(const std::string& cell) {
    return absent(cell);
}

bool mine_row(const std::vector<std::string>& cells, MineRow& r) {
    if (!has_required_cells(cells, klastrequiredcell))
        return false;
    r.key = joinkey(cells);
    r.fueltype = "unused";
    r.startyear = cell_number(cells[6]);
    r.earlypeak = cell_number(cells[7]);
    r.latepeak = cell_number(cells[8]);
    r.earlylife = cell_number(cells[9]);
    r.latelife = cell_number(cells[10]);
    r.peakmidyear = cell_number(cells[11]);
    r.peaksteepness = cell_number(cells[12]);
    r.discrate = cell_number(cells[13]);
    r.rampup = cell_number(cells[14]);
    r.upgradeyears = cell_number(cells[15]);
    r.resourceURR = cell_number(cells[16]);
    r.endyear = endyearcell(cells);
    r.capacity = capacitycell(cells);
    if (haschange(cells)) {
        ScheduledChange c;
        c.change_year = cell_number(cells[19]);
        c.new_value = absent(cells[20]) ? r.discrate : cell_number(cells[20]);
        c.new_capacity = absent(cells[21]) ? -1.0 : cell_number(cells[21]);
        r.changes.push_back(c);
    }
    r.disruptions = disruptioncells(cells);
    return true;
}

bool field_row(const std::vector<std::string>& cells, std::ostream& messages, FieldRow& r) {
    const bool accepted = has_required_cells(cells, klastrequiredcell);
    messages << cells.size() << ' ' << (accepted ? '1' : '0') << '\n';
    if (!accepted) {
        messages << "issues exist\n";
        return false;
    }
    r.key = joinkey(cells);
    r.fueltype = "unused";
    r.startyear = cell_number(cells[6]);
    r.wellsscale = cell_number(cells[7]);
    r.rampup = cell_number(cells[8]);
    r.peakfraction = cell_number(cells[9]);
    r.declinefraction = cell_number(cells[10]);
    r.URRexponent = cell_number(cells[11]);
    r.maxwellURR = cell_number(cells[12]);
    r.totalwells = cell_number(cells[13]);
    r.numberfields = cell_number(cells[14]);
    r.sizeshape = cell_number(cells[15]);
    r.resourceURR = cell_number(cells[16]);
    r.spare = 0.0;
    r.endyear = endyearcell(cells);
    r.capacity = capacitycell(cells);
    if (haschange(cells)) {
        ScheduledChange c;
        c.change_year = cell_number(cells[19]);
        c.new_value = absent(cells[20]) ? r.wellsscale : cell_number(cells[20]);
        c.new_capacity = absent(cells[21]) ? -1.0 : cell_number(cells[21]);
        r.changes.push_back(c);
    }
    r.disruptions = disruptioncells(cells);
    return true;
}

std::vector<MineRow> read_mine_rows(std::istream& in) {
    std::vector<MineRow> table;
    readrows(in, [&table](const std::vector<std::string>& cells) {
        MineRow r;
        if (mine_row(cells, r))
            table.push_back(std::move(r));
    });
    return table;
}

std::vector<FieldRow> read_field_rows(std::istream& in, std::ostream& messages) {
    std::vector<FieldRow> table;
    readrows(in, [&table, &messages](const std::vector<std::string>& cells) {
        FieldRow r;
        if (field_row(cells, messages, r))
            table.push_back(std::move(r));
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
