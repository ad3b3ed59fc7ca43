#pragma once
// The aggregate tables of a run folder, written from the numbers of
// aggregate_tables.h: by country and continent (a file per country and per
// continent, Countries.csv and Continents.csv) and by mineral and type (a
// file per mineral, Minerals.csv). Both families are one algorithm: members
// gathered into groups, a file per group, a table, the world rows.

#include <ostream>
#include <string>
#include <vector>

#include "driver/raw_outputs.h"

namespace depletion {

// Each returns false when some output was lost ("doh" and the path were
// printed on console).
bool write_country_tables(const std::string& runfolder, const std::vector<Series>& results,
                          const OutputBasis& basis, std::ostream& console);
bool write_mineral_tables(const std::string& runfolder, const std::vector<Series>& results,
                          const OutputBasis& basis, std::ostream& console);

}  // namespace depletion
