/*
 * Works out the figures of each series and writes one raw file per series and the summary table.
 * output_basis gathers what the tables share: the statistics, the split keys and the name sets.
 * The per-series vectors run parallel to results, so index i means the same series in all of them
 * and results must keep its order between the calls. A key that does not split into six names is
 * left out of the name sets, but it still gets a raw file and a marked row in the summary.
 */
#include "driver/raw_outputs.h"

#include "driver/paths.h"
#include "driver/table_writer.h"
#include "simulation/text_line.h"

namespace depletion {

namespace {

// Names in a well-formed key. collect_names reads position 0 as the continent, 1 as the country, 3
// as the mineral and 4 as its type.
constexpr std::size_t kNameCount = 6;

}  // namespace

SeriesStatistics series_statistics(const std::vector<Series>& results) {
    SeriesStatistics stats;
    const std::size_t n = results.size();
    stats.seriesfirstyear.reserve(n);
    stats.serieslastyear.reserve(n);
    stats.seriesURR.reserve(n);
    stats.seriespeakyear.reserve(n);
    stats.seriespeakrate.reserve(n);
    stats.seriesempty.reserve(n);
    for (const Series& series : results) {
        const bool empty = series.points.empty();
        stats.seriesempty.push_back(empty);
        if (empty) {
            // Placeholders that keep the vectors aligned with results; an empty series does not
            // touch the overall first and last year.
            stats.seriesfirstyear.push_back(0.0f);
            stats.serieslastyear.push_back(0.0f);
        } else {
            // The first and last points are taken as the year range, so points must be in year
            // order.
            const float first = series.points.front().year;
            const float last = series.points.back().year;
            stats.seriesfirstyear.push_back(first);
            stats.serieslastyear.push_back(last);
            // A bound of -1 is taken as not yet set. Series over 1900 to 1950 and 1880 to 1920
            // together give 1880 and 1950.
            if (stats.minfirstyear == -1.0f || stats.minfirstyear > first)
                stats.minfirstyear = first;
            if (stats.maxlastyear == -1.0f || stats.maxlastyear < last)
                stats.maxlastyear = last;
        }
        // The total and the peak of the series' raw file, summed in float
        // in year order; the first strictly greatest rate gives the peak.
        float total = 0.0f;
        float peakyear = 0.0f;
        // Starting from 0, a series without a positive rate reports peak year 0 and peak rate 0.
        float peakrate = 0.0f;
        for (const SeriesPoint& point : series.points) {
            total += point.rate;
            if (point.rate > peakrate) {
                peakrate = point.rate;
                peakyear = point.year;
            }
        }
        stats.seriesURR.push_back(total);
        stats.seriespeakyear.push_back(peakyear);
        stats.seriespeakrate.push_back(peakrate);
    }
    return stats;
}

NameSets collect_names(const std::vector<std::vector<std::string>>& key_names) {
    NameSets names;
    for (const std::vector<std::string>& key : key_names) {
        if (key.size() != kNameCount)
            continue;
        names.countries.insert(key[1]);
        names.continents.insert(key[0]);
        names.minerals.insert(key[3]);
        // The joined form keeps the same type name under two minerals apart; write_mineral_tables
        // cuts it at the "+" again.
        names.mineral_types.insert(key[3] + "+" + key[4]);
    }
    return names;
}

OutputBasis output_basis(const std::vector<Series>& results) {
    OutputBasis basis;
    basis.stats = series_statistics(results);
    basis.key_names = split_keys(results);
    basis.names = collect_names(basis.key_names);
    return basis;
}

// Counts up until k reaches the distance from the overall first year: 1950 against 1900 gives 50,
// and a distance of 2.5 would give 3. An empty series gives 0.
std::size_t leading_empty_cells(const SeriesStatistics& stats, std::size_t i) {
    std::size_t k = 0;
    if (stats.seriesempty[i])
        return k;
    while (stats.seriesfirstyear[i] - stats.minfirstyear > static_cast<float>(k))
        ++k;
    return k;
}

void note_odd_key(std::ostream& console, const std::string& key) {
    console << "odd the title is wrong: " << key << '\n';
}

// Finishes a row whose name cells the caller has already written, line end included. An empty
// series gets its three figures and no year cells. Returns the number of empty cells put before
// the first rate.
int write_series_cells(std::ostream& out, const Series& series, const SeriesStatistics& stats,
                       std::size_t i) {
    write_cell(out, stats.seriesURR[i]);
    write_cell(out, stats.seriespeakyear[i]);
    write_cell(out, stats.seriespeakrate[i]);
    const std::size_t k = leading_empty_cells(stats, i);
    if (!stats.seriesempty[i]) {
        // One empty cell per year column before the series' first year.
        for (std::size_t n = 0; n < k; ++n)
            out << ',';
        for (const SeriesPoint& point : series.points)
            write_cell(out, point.rate);
    }
    out << '\n';
    return static_cast<int>(k);
}

std::vector<std::vector<std::string>> split_keys(const std::vector<Series>& results) {
    std::vector<std::vector<std::string>> names;
    names.reserve(results.size());
    for (const Series& series : results)
        names.push_back(split_cells(series.key, '+'));
    return names;
}

bool write_raw_files(const std::string& runfolder, const std::vector<Series>& results,
                     std::ostream& console) {
    const std::string folder = join_path(join_path(runfolder, "Outputs"), "Raw_Outputs");
    // Without series there is no file to write, and the folder is not created.
    if (!results.empty())
        make_real_folder(folder);
    bool complete = true;
    for (const Series& series : results) {
        // The key is escaped before joining, so a slash inside it becomes part of the file name
        // and not a folder.
        OutputFile file(join_path(folder, safe_file_name(series.key) + ".csv"), console);
        std::ostream& out = file.stream();
        for (const SeriesPoint& point : series.points)
            out << point.year << ',' << point.rate << '\n';
        // One failed file makes the result false, but the remaining series are still written.
        if (!file.close())
            complete = false;
    }
    return complete;
}

bool write_summary(const std::string& runfolder, const std::vector<Series>& results,
                   const OutputBasis& basis, std::ostream& console) {
    const SeriesStatistics& stats = basis.stats;
    const std::string folder = join_path(runfolder, "Outputs");
    make_folders(folder);
    OutputFile file(join_path(folder, "Raw_Summary.csv"), console);
    // Returns before the loop, so the notices about odd keys do not reach the console either.
    if (!file.isopen())
        return false;
    std::ostream& out = file.stream();
    write_header(out, static_cast<int>(stats.minfirstyear), static_cast<int>(stats.maxlastyear));
    for (std::size_t i = 0; i < results.size(); ++i) {
        const std::string& key = results[i].key;
        const std::vector<std::string>& names = basis.key_names[i];
        if (names.size() == kNameCount) {
            for (const std::string& name : names)
                write_cell(out, name);
        } else {
            note_odd_key(console, key);
            // Five words and the key make six cells, the width of the names in a normal row, so
            // the figures stay under their columns as long as the key holds no comma.
            out << "odd,the,title,is,wrong," << key << ',';
        }
        write_series_cells(out, results[i], stats, i);
    }
    return file.close();
}

}  // namespace depletion
