#pragma once
// One raw file per result series and the summary table, with the run
// statistics the aggregate tables rely on.

#include <cstddef>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "simulation/series.h"

namespace depletion {

struct SeriesStatistics {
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

// The cells of series i from its total onward, as every series row has
// them: seriesURR, peak year, peak rate, empty cells up to its first year,
// its rates, the line end. Returns the number of empty cells written.
int write_series_cells(std::ostream& out, const Series& series, const SeriesStatistics& stats,
                       std::size_t i);

// Every series' key split at "+", in result order.
std::vector<std::vector<std::string>> split_keys(const std::vector<Series>& results);

// Each returns false when some output was lost ("doh" was printed).
bool write_raw_files(const std::string& runfolder, const std::vector<Series>& results,
                     SeriesStatistics& stats);
bool write_summary(const std::string& runfolder, const std::vector<Series>& results,
                   SeriesStatistics& stats);

}  // namespace depletion
