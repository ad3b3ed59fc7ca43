#pragma once
// Tables aggregated by country and continent, and by mineral and type.

#include <string>
#include <vector>

#include "driver/rawoutputs.h"

namespace depletion {

bool writecountrytables(const std::string& runfolder, const std::vector<returningdata>& results,
                        const runstatistics& stats);
bool writemineraltables(const std::string& runfolder, const std::vector<returningdata>& results,
                        const runstatistics& stats);

}  // namespace depletion
