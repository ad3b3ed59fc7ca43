/*
 * Writes simulated series as one CSV file per series and one summary table. write_raw_files has to
 * run first: it refills the per-series vectors and the year range of SeriesStatistics, which
 * write_summary then reads by position to lay out its header and rows. While writing those rows
 * write_summary also adds the names found in the keys to the sets in the same struct. A lost raw
 * file does not end the loop over the series; it only turns the returned value false.
 */
#include "driver/rawoutputs.h"

#include <iostream>

#include "driver/paths.h"
#include "driver/tablewriter.h"
#include "simulation/text_line.h"

namespace depletion {

int write_series_cells(std::ostream& out, const Series& series, const SeriesStatistics& stats,
                       std::size_t i) {
    write_cell(out, stats.seriesURR[i]);
    write_cell(out, stats.seriespeakyear[i]);
    write_cell(out, stats.seriespeakrate[i]);
    int k = 0;
    // An empty series has 0 as a placeholder first year, so it gets neither padding nor rates and
    // its row ends after the peak rate.
    if (!stats.seriesempty[i]) {
        // One empty cell per year column before the series' first year.
        while (stats.seriesfirstyear[i] - stats.minfirstyear > static_cast<float>(k)) {
            // With a first year of 1990 and a minfirstyear of 1987, the difference 3 exceeds k =
            // 0, 1 and 2, so three cells are written and the first rate lands in the 1990 column.
            out << ',';
            ++k;
        }
        for (const SeriesPoint& point : series.points)
            write_cell(out, point.rate);
    }
    out << '\n';
    return k;
}

std::vector<std::vector<std::string>> split_keys(const std::vector<Series>& results) {
    std::vector<std::vector<std::string>> names;
    names.reserve(results.size());
    for (const Series& series : results)
        names.push_back(split_cells(series.key, '+'));
    return names;
}

bool write_raw_files(const std::string& runfolder, const std::vector<Series>& results,
                     SeriesStatistics& stats) {
    // The loop below appends one entry per series to each vector, so entries left from an earlier
    // call would shift every position.
    stats.seriesfirstyear.clear();
    stats.serieslastyear.clear();
    stats.seriesURR.clear();
    stats.seriespeakyear.clear();
    stats.seriespeakrate.clear();
    stats.seriesempty.clear();
    // -1 means that no year has been seen yet; the first series with points replaces it.
    stats.minfirstyear = -1.0f;
    stats.maxlastyear = -1.0f;

    const std::string folder = join_path(join_path(runfolder, "Outputs"), "Raw_Outputs");
    if (!results.empty())
        make_folders(folder);
    bool complete = true;
    for (const Series& series : results) {
        OutputFile file(join_path(folder, safe_file_name(series.key) + ".csv"));
        // The statistics are gathered even for a file that did not open, so
        // that every later table finds series i at position i.
        const bool empty = series.points.empty();
        stats.seriesempty.push_back(empty);
        // The zeros only keep the vectors aligned. They stay out of the year range, where a 0
        // would become minfirstyear and pad every other row.
        if (empty) {
            stats.seriesfirstyear.push_back(0.0f);
            stats.serieslastyear.push_back(0.0f);
        } else {
            // The first and last points are taken as the year limits without a search, so points
            // must be in ascending year order.
            const float first = series.points.front().year;
            const float last = series.points.back().year;
            stats.seriesfirstyear.push_back(first);
            stats.serieslastyear.push_back(last);
            if (stats.minfirstyear == -1.0f || stats.minfirstyear > first)
                stats.minfirstyear = first;
            if (stats.maxlastyear == -1.0f || stats.maxlastyear < last)
                stats.maxlastyear = last;
        }
        float total = 0.0f;
        float peakyear = 0.0f;
        float peakrate = 0.0f;
        std::ofstream& out = file.stream();
        for (const SeriesPoint& point : series.points) {
            out << point.year << ',' << point.rate << '\n';
            total += point.rate;
            // The strict comparison keeps the earliest of equal peaks: rates 2, 5, 5 in 2000 to
            // 2002 give the peak year 2001. Without a positive rate both peak values stay 0.
            if (point.rate > peakrate) {
                peakrate = point.rate;
                peakyear = point.year;
            }
        }
        stats.seriesURR.push_back(total);
        stats.seriespeakyear.push_back(peakyear);
        stats.seriespeakrate.push_back(peakrate);
        if (!file.close())
            complete = false;
    }
    return complete;
}

bool write_summary(const std::string& runfolder, const std::vector<Series>& results,
                   SeriesStatistics& stats) {
    const std::string folder = join_path(runfolder, "Outputs");
    make_folders(folder);
    OutputFile file(join_path(folder, "Raw_Summary.csv"));
    if (!file.isopen())
        return false;
    std::ofstream& out = file.stream();
    write_header(out, static_cast<int>(stats.minfirstyear), static_cast<int>(stats.maxlastyear));
    for (std::size_t i = 0; i < results.size(); ++i) {
        const std::string& key = results[i].key;
        const std::vector<std::string> names = split_cells(key, '+');
        if (names.size() == 6) {
            stats.countrynames.insert(names[1]);
            stats.continentnames.insert(names[0]);
            stats.mineralnames.insert(names[3]);
            // The mineral is part of the entry, so one type name under two minerals gives two
            // entries.
            stats.mineraltypenames.insert(names[3] + "+" + names[4]);
            for (const std::string& name : names)
                write_cell(out, name);
        } else {
            std::cout << "odd the title is wrong: " << key << '\n';
            // Five words and the key fill the six name columns, so the cells that follow stay
            // under their headings.
            out << "odd,the,title,is,wrong," << key << ',';
        }
        write_series_cells(out, results[i], stats, i);
    }
    return file.close();
}

}  // namespace depletion
