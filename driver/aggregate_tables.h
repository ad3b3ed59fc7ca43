#pragma once
// The aggregate tables of a run as numbers: series gathered into members (a
// country, or a type of a mineral), members into groups (a continent, or a
// mineral), and the world rows (Production, Recycle, Demand). Nothing here
// writes; the writers in aggregate_writer.cpp format these rows, and the
// Python module hands them out as arrays.
//
// Every sum is formed in the order the tables have always been summed in
// (series in result order, members in name order) and in the same
// precision (float year sums, double member totals, float group totals), so
// that the bytes of the written tables are those of a writer that summed
// while it wrote.

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "driver/raw_outputs.h"
#include "driver/table_writer.h"

namespace depletion {

// One row of an aggregate table: its name, the URR cell, the peak and one
// value per year column. Every number is held in a double that equals the
// float or double the row has always been written from, so it prints alike.
struct AggregateRow {
    std::string name;
    double total = 0.0;
    double peak_year = -1.0;
    double peak_rate = -1.0;
    std::vector<float> years;
};

// A country or a type of a mineral.
struct AggregateMember {
    AggregateRow row;
    std::string group;  // its continent ("ISSUES" when its series name two) or mineral
    NameKind kind = NameKind::ordinary;
    // Countries: its own series in result order, and for each whether the
    // wrong-continent mark precedes that series' row in the country's file.
    std::vector<std::size_t> series;
    std::vector<bool> wrong_continent;
};

// A continent or a mineral: its total row, and the members whose rows its
// file holds (in member order).
struct AggregateGroup {
    AggregateRow total;
    std::vector<std::size_t> members;
};

// One family of tables: the members in name order, the groups in name order
// and the world rows.
struct AggregateFamily {
    std::vector<AggregateMember> members;
    std::vector<AggregateGroup> groups;
    WorldRows world;
};

enum class FamilyKind { countries, minerals };

// The members of a family, each summed from its own series alone. Groups
// and world rows are left empty: total_groups fills them.
AggregateFamily aggregate_members(FamilyKind kind, const std::vector<Series>& results,
                                  const OutputBasis& basis);

// Sums the members into their groups and the world rows, leaving out the
// members whose included flag is false (a country whose own file could not
// be opened is left out of every file and total).
void total_groups(AggregateFamily& family, const std::vector<bool>& included,
                  const SeriesStatistics& stats);

// Both steps with every member included: the tables of a run held in memory.
AggregateFamily aggregate_family(FamilyKind kind, const std::vector<Series>& results,
                                 const OutputBasis& basis);

}  // namespace depletion
