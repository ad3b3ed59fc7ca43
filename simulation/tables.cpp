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
        return cellnumber(cells[17]);
    return -1.0;
}

// Cell 18: the capacity, -1 (none) when missing, empty or "NA".
double capacitycell(const std::vector<std::string>& cells) {
    if (cells.size() < 19 || absent(cells[18]))
        return -1.0;
    return cellnumber(cells[18]);
}

// The change triple (cells 19 to 21) exists when the row reaches cell 21 and
// names a change year; a missing new value keeps the row's own value.
bool haschange(const std::vector<std::string>& cells) {
    return cells.size() >= 22 && !absent(cells[19]);
}

std::vector<disr> disruptioncells(const std::vector<std::string>& cells) {
    std::vector<disr> list;
    for (std::size_t k = 22; k + 2 < cells.size(); k += 3) {
        if (absent(cells[k]) || absent(cells[k + 1]) || absent(cells[k + 2]))
            continue;
        disr d;
        d.disrstart = cellnumber(cells[k]);
        d.disrend = cellnumber(cells[k + 1]);
        d.disrlevel = 1.0;
        d.disrfactor = cellnumber(cells[k + 2]);
        list.push_back(d);
    }
    return list;
}

// Calls onrow(cells) for every non-empty line after the header, in file order.
template <class Onrow>
void readrows(const std::string& path, Onrow onrow) {
    std::ifstream in(path);
    if (!in.is_open())
        return;
    std::string line;
    long long linenumber = 0;
    while (std::getline(in, line)) {
        const bool header = linenumber == 0;
        ++linenumber;
        if (header)
            continue;
        dropcarriagereturn(line);
        if (line.empty())
            continue;
        onrow(splitstring(line, ','));
    }
}

}  // namespace

std::vector<reservdata> readminetable(const std::string& path) {
    std::vector<reservdata> table;
    readrows(path, [&table](const std::vector<std::string>& cells) {
        if (!checkstringvec(cells, klastrequiredcell))
            return;
        reservdata r;
        r.key = joinkey(cells);
        r.fueltype = "unused";
        r.startyear = cellnumber(cells[6]);
        r.earlypeak = cellnumber(cells[7]);
        r.latepeak = cellnumber(cells[8]);
        r.earlylife = cellnumber(cells[9]);
        r.latelife = cellnumber(cells[10]);
        r.peakmidyear = cellnumber(cells[11]);
        r.peaksteepness = cellnumber(cells[12]);
        r.discrate = cellnumber(cells[13]);
        r.rampup = cellnumber(cells[14]);
        r.upgradeyears = cellnumber(cells[15]);
        r.resourceURR = cellnumber(cells[16]);
        r.endyear = endyearcell(cells);
        r.capacity = capacitycell(cells);
        if (haschange(cells)) {
            chpref c;
            c.changeyear = cellnumber(cells[19]);
            c.changevalue = absent(cells[20]) ? r.discrate : cellnumber(cells[20]);
            c.changelimit = absent(cells[21]) ? -1.0 : cellnumber(cells[21]);
            r.changes.push_back(c);
        }
        r.disruptions = disruptioncells(cells);
        table.push_back(std::move(r));
    });
    return table;
}

std::vector<reservwelldata> readfieldtable(const std::string& path) {
    std::vector<reservwelldata> table;
    readrows(path, [&table](const std::vector<std::string>& cells) {
        const bool accepted = checkstringvec(cells, klastrequiredcell);
        std::cout << cells.size() << ' ' << (accepted ? '1' : '0') << '\n';
        if (!accepted) {
            std::cout << "issues exist\n";
            return;
        }
        reservwelldata r;
        r.key = joinkey(cells);
        r.fueltype = "unused";
        r.startyear = cellnumber(cells[6]);
        r.wellsscale = cellnumber(cells[7]);
        r.rampup = cellnumber(cells[8]);
        r.peakfraction = cellnumber(cells[9]);
        r.declinefraction = cellnumber(cells[10]);
        r.URRexponent = cellnumber(cells[11]);
        r.maxwellURR = cellnumber(cells[12]);
        r.totalwells = cellnumber(cells[13]);
        r.numberfields = cellnumber(cells[14]);
        r.sizeshape = cellnumber(cells[15]);
        r.resourceURR = cellnumber(cells[16]);
        r.spare = 0.0;
        r.endyear = endyearcell(cells);
        r.capacity = capacitycell(cells);
        if (haschange(cells)) {
            chprefwell c;
            c.changeyear = cellnumber(cells[19]);
            c.changevalue = absent(cells[20]) ? r.wellsscale : cellnumber(cells[20]);
            c.changelimit = absent(cells[21]) ? -1.0 : cellnumber(cells[21]);
            r.changes.push_back(c);
        }
        r.disruptions = disruptioncells(cells);
        table.push_back(std::move(r));
    });
    return table;
}

}  // namespace depletion
