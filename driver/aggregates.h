#pragma once
// Tables aggregated by country and continent, and by mineral and type.

#include <string>
#include <vector>

#include "driver/rawoutputs.h"

namespace depletion {

bool write_country_tables(const std::string& runfolder, const std::vector<Series>& results,
                          const SeriesStatistics& stats);
bool write_mineral_tables(const std::string& runfolder, const std::vector<Series>& results,
                          const SeriesStatistics& stats);

}  // namespace depletion
