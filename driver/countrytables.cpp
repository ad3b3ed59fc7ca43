// Aggregates by country and by continent: one file per country with its
// series rows and total, one file per continent with its countries' totals,
// and the country and continent tables closed by the Production, Recycle and
// Demand rows.

#include <algorithm>
#include <iostream>
#include <memory>

#include "driver/aggregates.h"
#include "driver/paths.h"
#include "driver/tablewriter.h"
#include "simulation/textline.h"

namespace depletion {

// Goes through the countries one at a time and scans all series for each, so a country's file, its
// continent's row and the running totals are filled in the same pass. A file that fails turns the
// result false, but the rest is still written where possible.
bool write_country_tables(const std::string& runfolder, const std::vector<Series>& results,
                          const SeriesStatistics& stats) {
    const std::string outputs = join_path(runfolder, "Outputs");
    const std::string continentfolder = join_path(outputs, "Continents");
    const std::string countryfolder = join_path(outputs, "Countries");
    const int firstyear = static_cast<int>(stats.minfirstyear);
    const int lastyear = static_cast<int>(stats.maxlastyear);
    // The number of year columns; every vector of sums here has this length, with column 0
    // standing for the first year.
    const std::size_t Y =
        static_cast<std::size_t>(year_count(stats.minfirstyear, stats.maxlastyear));
    bool complete = true;
    // Split once, because the series are scanned again for every country; keynames[i] belongs to
    // results[i].
    const std::vector<std::vector<std::string>> keynames = split_keys(results);

    // Step 1: every continent file is opened before any country is looked at.
    GroupFiles continentgroups =
        open_group_files(continentfolder, stats.continentnames, firstyear, lastyear, Y);
    // These four run in parallel: index n is the same continent in the names, files, sums and URR.
    const std::vector<std::string>& continentlist = continentgroups.names;
    std::vector<std::unique_ptr<HeldFile>>& continentfiles = continentgroups.files;
    std::vector<std::vector<float>>& continentsums = continentgroups.sums;
    std::vector<float>& continentURR = continentgroups.URR;

    // Step 2.
    make_folders(outputs);
    // Both tables are opened before the country table's opening is looked
    // at, so a lost continent table is reported first.
    OutputFile continentstable(join_path(outputs, "Continents.csv"));
    OutputFile countriestable(join_path(outputs, "Countries.csv"));
    if (!continentstable.isopen())
        complete = false;
    WorldRows world;
    world.worldsums.assign(Y, 0.0f);

    // Step 3: without the country table nothing but the continent headers is written.
    if (countriestable.isopen()) {
        std::ostream& countries = countriestable.stream();
        std::ostream& continents = continentstable.stream();
        write_header(countries, firstyear, lastyear);
        write_header(continents, firstyear, lastyear);

        // The folder is made only when there is a country to put in it.
        if (!stats.countrynames.empty())
            make_folders(countryfolder);
        std::vector<float> countrysums(Y, 0.0f);
        for (const std::string& country : stats.countrynames) {
            // The cleaned name serves for the path only; the cells below carry the country's name
            // as it stands in the statistics.
            OutputFile countryfile(join_path(countryfolder, safe_file_name(country) + ".csv"));
            if (!countryfile.isopen()) {
                // Left out of every file and total.
                complete = false;
                continue;
            }
            std::ostream& own = countryfile.stream();
            write_header(own, firstyear, lastyear);
            double countryURR = 0.0;
            std::fill(countrysums.begin(), countrysums.end(), 0.0f);
            double countrypeakyear = -1.0;
            double countrypeakrate = -1.0;
            // "minusone" means that no series of this country has been met yet.
            std::string countrycontinent = "minusone";

            for (std::size_t i = 0; i < results.size(); ++i) {
                const std::string& key = results[i].key;
                const std::vector<std::string>& names = keynames[i];
                // This test comes before the country is compared, since a key without six names
                // cannot be tied to one. Such a key is therefore reported for every country: 2 odd
                // keys and 3 countries give 6 console lines, and each country file gets both
                // fragments.
                if (names.size() != 6) {
                    // The fragment has no line end: the next row continues it.
                    std::cout << "odd the title is wrong: " << key << '\n';
                    own << "odd,the,title,is,wrong," << key << ',';
                    continue;
                }
                if (names[1] != country)
                    continue;
                if (countrycontinent == "minusone") {
                    countrycontinent = names[0];
                } else if (countrycontinent != names[0]) {
                    // A country found under two continents is marked "ISSUES". Unless a continent
                    // has that very name, the lookup below then finds no file, so the country is
                    // left out of the continent totals while its own file and the country table
                    // still get it.
                    own << "ISSUES EXISTS THIS IS THE WRONG CONTINENT: ";
                    countrycontinent = "ISSUES";
                }
                for (const std::string& name : names)
                    write_cell(own, name);
                // The returned e is the column of the series' first point, so point j belongs in
                // column j + e: with e = 3, points 0 and 1 are added to columns 3 and 4.
                const int e = write_series_cells(own, results[i], stats, i);
                countryURR += stats.seriesURR[i];
                const std::vector<SeriesPoint>& points = results[i].points;
                for (std::size_t j = 0; j < points.size(); ++j) {
                    // A series never runs past the last year column; a point
                    // that did would have no column to go to.
                    const std::size_t column = j + static_cast<std::size_t>(e);
                    if (column < Y)
                        countrysums[column] += points[j].rate;
                }
            }

            const auto found =
                std::find(continentlist.begin(), continentlist.end(), countrycontinent);
            // Stays null when the country has no listed continent; every continent write below is
            // guarded by it.
            std::ostream* continentfile = nullptr;
            std::size_t continentindex = 0;
            if (found != continentlist.end()) {
                continentindex = static_cast<std::size_t>(found - continentlist.begin());
                continentfile = &continentfiles[continentindex]->stream();
            }
            const NameKind kind = classify_name(country);
            // A demand or recycle country gets no row of its own in the country table. Its cells
            // are gathered in world instead, and write_world_rows puts them at the foot of both
            // tables. label is null for the countries that do get a row.
            std::string* label = kind == NameKind::demand    ? &world.demandlabel
                                 : kind == NameKind::recycle ? &world.recyclelabel
                                                             : nullptr;
            const char* labelcell = kind == NameKind::demand ? "Demand," : "Recycle,";

            // Name cells.
            write_name_cells(own, country, 6);
            if (continentfile != nullptr) {
                write_cell(*continentfile, countrycontinent);
                write_name_cells(*continentfile, country, 5);
            }
            if (label == nullptr) {
                write_name_cells(countries, country, 6);
            } else {
                // Six cells stand in for the names; the total step appends a seventh in place of
                // the URR, which is not added to worldURR.
                for (int n = 0; n < 6; ++n)
                    *label += labelcell;
            }

            // Total cell.
            write_cell(own, countryURR);
            if (continentfile != nullptr) {
                write_cell(*continentfile, countryURR);
                // The addition is done in double and rounded to float when stored, once per
                // country, so the order of the countries can affect the last digits.
                continentURR[continentindex] =
                    static_cast<float>(continentURR[continentindex] + countryURR);
            }
            if (label == nullptr) {
                write_cell(countries, countryURR);
                world.worldURR += countryURR;
            } else {
                *label += labelcell;
            }

            // Peak.
            aggregate_peak(countrysums, stats.minfirstyear, countrypeakyear, countrypeakrate);
            write_cell(own, countrypeakyear);
            write_cell(own, countrypeakrate);
            if (continentfile != nullptr) {
                write_cell(*continentfile, countrypeakyear);
                write_cell(*continentfile, countrypeakrate);
            }
            if (kind == NameKind::ordinary) {
                write_cell(countries, countrypeakyear);
                write_cell(countries, countrypeakrate);
            } else if (kind == NameKind::demand) {
                // Kept for the closing rows, as the country table has no row here to take the
                // peak.
                world.demandpeakyear = static_cast<float>(countrypeakyear);
                world.demandpeakrate = static_cast<float>(countrypeakrate);
            } else {
                world.recyclepeakyear = static_cast<float>(countrypeakyear);
                world.recyclepeakrate = static_cast<float>(countrypeakrate);
            }

            // Year columns.
            std::vector<float>* sums =
                continentfile != nullptr ? &continentsums[continentindex] : nullptr;
            // One pass writes each yearly sum to the country's rows and adds it to the continent
            // and world totals. sums is set exactly when continentfile is, so the one check covers
            // both.
            for (std::size_t c = 0; c < Y; ++c) {
                const float s = countrysums[c];
                write_cell(own, s);
                if (continentfile != nullptr) {
                    write_cell(*continentfile, s);
                    (*sums)[c] += s;
                }
                if (kind == NameKind::ordinary) {
                    write_cell(countries, s);
                    world.worldsums[c] += s;
                } else if (kind == NameKind::demand) {
                    // Pushed in column order, so that position c of the values matches year column
                    // c.
                    world.demandvalues.push_back(s);
                } else {
                    world.recyclevalues.push_back(s);
                }
            }

            own << '\n';
            if (continentfile != nullptr)
                *continentfile << '\n';
            // A demand or recycle country has written nothing to this table, so there is no row to
            // end.
            if (kind == NameKind::ordinary)
                countries << '\n';
            // A failed close is only recorded; the loop goes on, and the country's figures stay in
            // the continent and world totals.
            if (!countryfile.close())
                complete = false;
        }

        // Step 6: continent totals, then the closing rows.
        for (std::size_t n = 0; n < continentlist.size(); ++n)
            write_group_total(continentfiles[n]->stream(), continents, continentlist[n],
                              continentURR[n], continentsums[n], stats.minfirstyear);
        // Both tables close with the same world figures. Ordinary countries enter worldsums even
        // when they have no continent file, so the production figures can exceed the sum of the
        // continent rows.
        write_world_rows(countries, world, stats.minfirstyear);
        write_world_rows(continents, world, stats.minfirstyear);
    } else {
        complete = false;
    }

    // Step 7.
    if (!countriestable.close())
        complete = false;
    if (!continentstable.close())
        complete = false;
    // Every file is finished even after an earlier failure, since complete is only ever turned to
    // false and nothing returns early.
    for (const std::unique_ptr<HeldFile>& file : continentfiles) {
        if (!file->finish())
            complete = false;
    }
    return complete;
}

}  // namespace depletion
