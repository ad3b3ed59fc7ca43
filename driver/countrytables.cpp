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

bool writecountrytables(const std::string& runfolder, const std::vector<returningdata>& results,
                        const runstatistics& stats) {
    const std::string outputs = joinpath(runfolder, "Outputs");
    const std::string continentfolder = joinpath(outputs, "Continents");
    const std::string countryfolder = joinpath(outputs, "Countries");
    const int firstyear = static_cast<int>(stats.minfirstyear);
    const int lastyear = static_cast<int>(stats.maxlastyear);
    const std::size_t Y =
        static_cast<std::size_t>(yearcount(stats.minfirstyear, stats.maxlastyear));
    bool complete = true;
    const std::vector<std::vector<std::string>> keynames = splitkeys(results);

    // Step 1: every continent file is opened before any country is looked at.
    groupfiles continentgroups =
        opengroupfiles(continentfolder, stats.continentnames, firstyear, lastyear, Y);
    const std::vector<std::string>& continentlist = continentgroups.names;
    std::vector<std::unique_ptr<heldfile>>& continentfiles = continentgroups.files;
    std::vector<std::vector<float>>& continentsums = continentgroups.sums;
    std::vector<float>& continentURR = continentgroups.URR;

    // Step 2.
    makefolders(outputs);
    // Both tables are opened before the country table's opening is looked
    // at, so a lost continent table is reported first.
    outputfile continentstable(joinpath(outputs, "Continents.csv"));
    outputfile countriestable(joinpath(outputs, "Countries.csv"));
    if (!continentstable.isopen())
        complete = false;
    closingrows world;
    world.worldsums.assign(Y, 0.0f);

    // Step 3: without the country table nothing but the continent headers is written.
    if (countriestable.isopen()) {
        std::ostream& countries = countriestable.stream();
        std::ostream& continents = continentstable.stream();
        writeheader(countries, firstyear, lastyear);
        writeheader(continents, firstyear, lastyear);

        if (!stats.countrynames.empty())
            makefolders(countryfolder);
        std::vector<float> countrysums(Y, 0.0f);
        for (const std::string& country : stats.countrynames) {
            outputfile countryfile(joinpath(countryfolder, safefilename(country) + ".csv"));
            if (!countryfile.isopen()) {
                // Left out of every file and total.
                complete = false;
                continue;
            }
            std::ostream& own = countryfile.stream();
            writeheader(own, firstyear, lastyear);
            double countryURR = 0.0;
            std::fill(countrysums.begin(), countrysums.end(), 0.0f);
            double countrypeakyear = -1.0;
            double countrypeakrate = -1.0;
            std::string countrycontinent = "minusone";

            for (std::size_t i = 0; i < results.size(); ++i) {
                const std::string& key = results[i].key;
                const std::vector<std::string>& names = keynames[i];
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
                    own << "ISSUES EXISTS THIS IS THE WRONG CONTINENT: ";
                    countrycontinent = "ISSUES";
                }
                for (const std::string& name : names)
                    writecell(own, name);
                const int e = writeseriescells(own, results[i], stats, i);
                countryURR += stats.seriesURR[i];
                const std::vector<production>& points = results[i].points;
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
            std::ostream* continentfile = nullptr;
            std::size_t continentindex = 0;
            if (found != continentlist.end()) {
                continentindex = static_cast<std::size_t>(found - continentlist.begin());
                continentfile = &continentfiles[continentindex]->stream();
            }
            const nametype kind = classifyname(country);
            std::string* label = kind == nametype::demand    ? &world.demandlabel
                                 : kind == nametype::recycle ? &world.recyclelabel
                                                             : nullptr;
            const char* labelcell = kind == nametype::demand ? "Demand," : "Recycle,";

            // Name cells.
            writenamecells(own, country, 6);
            if (continentfile != nullptr) {
                writecell(*continentfile, countrycontinent);
                writenamecells(*continentfile, country, 5);
            }
            if (label == nullptr) {
                writenamecells(countries, country, 6);
            } else {
                for (int n = 0; n < 6; ++n)
                    *label += labelcell;
            }

            // Total cell.
            writecell(own, countryURR);
            if (continentfile != nullptr) {
                writecell(*continentfile, countryURR);
                continentURR[continentindex] += countryURR;
            }
            if (label == nullptr) {
                writecell(countries, countryURR);
                world.worldURR += countryURR;
            } else {
                *label += labelcell;
            }

            // Peak.
            aggregatepeak(countrysums, stats.minfirstyear, countrypeakyear, countrypeakrate);
            writecell(own, countrypeakyear);
            writecell(own, countrypeakrate);
            if (continentfile != nullptr) {
                writecell(*continentfile, countrypeakyear);
                writecell(*continentfile, countrypeakrate);
            }
            if (kind == nametype::ordinary) {
                writecell(countries, countrypeakyear);
                writecell(countries, countrypeakrate);
            } else if (kind == nametype::demand) {
                world.demandpeakyear = static_cast<float>(countrypeakyear);
                world.demandpeakrate = static_cast<float>(countrypeakrate);
            } else {
                world.recyclepeakyear = static_cast<float>(countrypeakyear);
                world.recyclepeakrate = static_cast<float>(countrypeakrate);
            }

            // Year columns.
            std::vector<float>* sums =
                continentfile != nullptr ? &continentsums[continentindex] : nullptr;
            for (std::size_t c = 0; c < Y; ++c) {
                const float s = countrysums[c];
                writecell(own, s);
                if (continentfile != nullptr) {
                    writecell(*continentfile, s);
                    (*sums)[c] += s;
                }
                if (kind == nametype::ordinary) {
                    writecell(countries, s);
                    world.worldsums[c] += s;
                } else if (kind == nametype::demand) {
                    world.demandvalues.push_back(s);
                } else {
                    world.recyclevalues.push_back(s);
                }
            }

            own << '\n';
            if (continentfile != nullptr)
                *continentfile << '\n';
            if (kind == nametype::ordinary)
                countries << '\n';
            if (!countryfile.close())
                complete = false;
        }

        // Step 6: continent totals, then the closing rows.
        for (std::size_t n = 0; n < continentlist.size(); ++n)
            writegrouptotal(continentfiles[n]->stream(), continents, continentlist[n],
                            continentURR[n], continentsums[n], stats.minfirstyear);
        writeclosingrows(countries, world, stats.minfirstyear);
        writeclosingrows(continents, world, stats.minfirstyear);
    } else {
        complete = false;
    }

    // Step 7.
    if (!countriestable.close())
        complete = false;
    if (!continentstable.close())
        complete = false;
    for (const std::unique_ptr<heldfile>& file : continentfiles) {
        if (!file->finish())
            complete = false;
    }
    return complete;
}

}  // namespace depletion
