#pragma once
// The two resource tables of a run folder: Mine.csv (mine-type resources)
// and Field.csv (well-type resources), one resource per data row.

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "common/disruption.h"

namespace depletion {

// A change of a resource row from a given year on: the new rate (discrate of
// a mine row, wellsscale of a field row) and the new capacity (-1: none).
struct ScheduledChange {
    double change_year = 0.0;
    double new_value = 0.0;
    double new_capacity = -1.0;
};

struct MineRow {                           // one Mine.csv row
    double startyear = 0.0;                // cell 6
    double earlypeak = 0.0;                // cell 7
    double latepeak = 0.0;                 // cell 8
    double peakmidyear = 0.0;              // cell 11
    double peaksteepness = 0.0;            // cell 12
    double earlylife = 0.0;                // cell 9
    double latelife = 0.0;                 // cell 10
    double discrate = 0.0;                 // cell 13
    double rampup = 0.0;                   // cell 14
    double resourceURR = 0.0;              // cell 16
    double capacity = -1.0;                // cell 18
    double endyear = -1.0;                 // cell 17
    std::string key;                       // cells 0..5 joined by "+"
    std::vector<Disruption> disruptions;   // cells 22 onwards
    double upgradeyears = 0.0;             // cell 15
    std::vector<ScheduledChange> changes;  // cells 19..21
};

struct FieldRow {                  // one Field.csv row
    double startyear = 0.0;        // cell 6
    double totalwells = 0.0;       // cell 13
    double wellsscale = 0.0;       // cell 7
    double rampup = 0.0;           // cell 8
    double resourceURR = 0.0;      // cell 16
    double capacity = -1.0;        // cell 18
    double peakfraction = 0.0;     // cell 9
    double declinefraction = 0.0;  // cell 10
    double URRexponent = 0.0;      // cell 11
    double maxwellURR = 0.0;       // cell 12
    double numberfields = 0.0;     // cell 14
    double sizeshape = 0.0;        // cell 15
    double endyear = -1.0;         // cell 17
    std::string key;
    std::vector<Disruption> disruptions;
    std::vector<ScheduledChange> changes;
};

// An optional cell that is empty or "NA" means "none".
bool absent_cell(const std::string& cell);

// One data row split into its cells: false (row untouched) when the row is
// rejected. A field row echoes its cell count and whether it was accepted
// to messages, and "issues exist" when it was not.
bool mine_row(const std::vector<std::string>& cells, MineRow& row);
bool field_row(const std::vector<std::string>& cells, std::ostream& messages, FieldRow& row);

// The accepted rows of a table's text: the first line is a header, empty
// lines are skipped.
std::vector<MineRow> read_mine_rows(std::istream& in);
std::vector<FieldRow> read_field_rows(std::istream& in, std::ostream& messages);

// A missing or unreadable file gives an empty table without a message.
std::vector<MineRow> read_mine_table(const std::string& path);
// Echoes each row's cell count and whether it was accepted to messages.
std::vector<FieldRow> read_field_table(const std::string& path, std::ostream& messages);

}  // namespace depletion
