#pragma once
// One raw file per result series and the summary table, with the run
// statistics the aggregate tables rely on.

#include <set>
#include <string>
#include <vector>

#include "simulation/completemodel.h"

namespace depletion {

struct runstatistics {
    std::vector<float> seriesfirstyear;
    std::vector<float> serieslastyear;
    std::vector<float> seriesURR;
    std::vector<float> seriespeakyear;
    std::vector<float> seriespeakrate;
    std::vector<bool> seriesempty;  // a series without points
    float minfirstyear = -1.0f;
    float maxlastyear = -1.0f;
    std::set<std::string> continentnames;
    std::set<std::string> countrynames;
    std::set<std::string> mineralnames;
    std::set<std::string> mineraltypenames;
};

// Each returns false when some output was lost ("doh" was printed).
bool writerawfiles(const std::string& runfolder, const std::vector<returningdata>& results,
                   runstatistics& stats);
bool writesummary(const std::string& runfolder, const std::vector<returningdata>& results,
                  runstatistics& stats);

}  // namespace depletion
