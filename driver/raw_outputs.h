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
};

// The statistics of every series (its raw file's total and peak, its first
// and last year) and the year range of the tables.
SeriesStatistics series_statistics(const std::vector<Series>& results);

// The names the aggregate tables group by, gathered from the series keys
// before anything is written, so that a lost file cannot empty a table.
struct NameSets {
    std::set<std::string> continents;
    std::set<std::string> countries;
    std::set<std::string> minerals;
    std::set<std::string> mineral_types;  // "mineral+type"; names hold no "+"
};
NameSets collect_names(const std::vector<std::vector<std::string>>& key_names);

// Everything the output tables are made from besides the series.
struct OutputBasis {
    SeriesStatistics stats;
    std::vector<std::vector<std::string>> key_names;  // each key split at "+"
    NameSets names;
};
OutputBasis output_basis(const std::vector<Series>& results);

// The number of empty cells before series i's first rate in its row: one
// per year column before its first year.
std::size_t leading_empty_cells(const SeriesStatistics& stats, std::size_t i);

// The console line of a key that does not split into six names.
void note_odd_key(std::ostream& console, const std::string& key);

// The cells of series i from its total onward, as every series row has
// them: seriesURR, peak year, peak rate, empty cells up to its first year,
// its rates, the line end. Returns the number of empty cells written.
int write_series_cells(std::ostream& out, const Series& series, const SeriesStatistics& stats,
                       std::size_t i);

// Every series' key split at "+", in result order.
std::vector<std::vector<std::string>> split_keys(const std::vector<Series>& results);

// Each returns false when some output was lost ("doh" and the path were
// printed on console).
bool write_raw_files(const std::string& runfolder, const std::vector<Series>& results,
                     std::ostream& console);
bool write_summary(const std::string& runfolder, const std::vector<Series>& results,
                   const OutputBasis& basis, std::ostream& console);

}  // namespace depletion
