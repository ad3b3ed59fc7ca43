// Aggregates by mineral and mineral type: one file per mineral with a total
// row per type and the mineral total, and the mineral table closed by the
// Production, Recycle and Demand rows built from the types.

#include <algorithm>
#include <memory>

#include "driver/aggregates.h"
#include "driver/paths.h"
#include "driver/tablewriter.h"
#include "simulation/textline.h"

namespace depletion {

// Makes one pass over all series for each entry of stats.mineraltypenames and sends the type's
// total to up to three places: a row in the mineral's own file, that mineral's running sums, and
// the world rows. Cells are streamed as they are worked out, so the order of the steps (names,
// total, peak, years) is the column order. results and stats must describe the same series in the
// same order, since both are indexed by i. Returns false when closing Minerals.csv or finishing a
// mineral file reports failure.
bool write_mineral_tables(const std::string& runfolder, const std::vector<Series>& results,
                          const SeriesStatistics& stats) {
    const std::string outputs = join_path(runfolder, "Outputs");
    const std::string mineralfolder = join_path(outputs, "Minerals");
    const int firstyear = static_cast<int>(stats.minfirstyear);
    const int lastyear = static_cast<int>(stats.maxlastyear);
    const std::size_t Y =
        static_cast<std::size_t>(year_count(stats.minfirstyear, stats.maxlastyear));
    bool complete = true;
    const std::vector<std::vector<std::string>> keynames = split_keys(results);

    // Step 1: every mineral file is opened before any type is looked at.
    GroupFiles mineralgroups =
        open_group_files(mineralfolder, stats.mineralnames, firstyear, lastyear, Y);
    // These references look into mineralgroups and share one index: name, file, sums and URR at n
    // belong to the same mineral.
    const std::vector<std::string>& minerallist = mineralgroups.names;
    std::vector<std::unique_ptr<HeldFile>>& mineralfiles = mineralgroups.files;
    std::vector<std::vector<float>>& mineralsums = mineralgroups.sums;
    std::vector<float>& mineralURR = mineralgroups.URR;

    // Step 2.
    make_folders(outputs);
    OutputFile mineralstable(join_path(outputs, "Minerals.csv"));
    std::ostream& minerals = mineralstable.stream();
    WorldRows world;
    world.worldsums.assign(Y, 0.0f);
    // Just the header for now; the rows of this table need the sums that the type loop below
    // builds up.
    write_header(minerals, firstyear, lastyear);

    // Step 3: one total row per mineral type, in the order of the joined names.
    const int firstcolumn = static_cast<int>(stats.minfirstyear);
    // One buffer serves all types, so it is set back to zero at the start of each turn.
    std::vector<float> typesums(Y, 0.0f);
    for (const std::string& entry : stats.mineraltypenames) {
        // Names of six-name keys hold no "+", so an entry splits in two.
        const std::vector<std::string> parts = split_cells(entry, '+');
        const std::string& mineral = parts[0];
        const std::string& type = parts[1];
        // Summed in double while the year columns are float, so the total cell can differ in its
        // last digits from the sum of the printed columns.
        double typeURR = 0.0;
        std::fill(typesums.begin(), typesums.end(), 0.0f);
        double typepeakyear = -1.0;
        double typepeakrate = -1.0;

        for (std::size_t i = 0; i < results.size(); ++i) {
            const std::vector<std::string>& names = keynames[i];
            // The size is tested first, which keeps a key with fewer names from being indexed past
            // its end.
            if (names.size() != 6 || names[3] != mineral || names[4] != type)
                continue;
            const std::vector<SeriesPoint>& points = results[i].points;
            if (points.empty())
                continue;
            // The column of the series' first year: a start in 1950 in a table that begins in 1900
            // gives 50, and point j goes to column 50 + j. Points are placed by position, not by
            // their own year, so a series must hold one point per year.
            const int e = static_cast<int>(stats.seriesfirstyear[i]) - firstcolumn;
            for (std::size_t j = 0; j < points.size(); ++j) {
                // A series never runs past the last year column; a point
                // that did would have no column to go to.
                const long long column = static_cast<long long>(j) + e;
                // column is signed so that a negative one is caught here, before the cast to
                // size_t would make it huge.
                if (column >= 0 && static_cast<std::size_t>(column) < Y) {
                    typesums[static_cast<std::size_t>(column)] += points[j].rate;
                }
                typeURR += points[j].rate;
            }
        }

        const auto found = std::find(minerallist.begin(), minerallist.end(), mineral);
        // Stays null when the mineral has no file; the type then gets no row, but its sums still
        // reach the world rows.
        std::ostream* mineralfile = nullptr;
        std::size_t mineralindex = 0;
        if (found != minerallist.end()) {
            mineralindex = static_cast<std::size_t>(found - minerallist.begin());
            mineralfile = &mineralfiles[mineralindex]->stream();
        }
        const NameKind kind = classify_name(mineral);
        std::string* label = kind == NameKind::demand    ? &world.demandlabel
                             : kind == NameKind::recycle ? &world.recyclelabel
                                                         : nullptr;
        // For an ordinary mineral this also holds "Recycle,", but label is null then and the text
        // is not used.
        const char* labelcell = kind == NameKind::demand ? "Demand," : "Recycle,";

        // Name cells.
        if (mineralfile != nullptr)
            write_name_cells(*mineralfile, type, 6);
        // Six label cells here and a seventh at the total step, so for one type the label fills
        // the six name columns and the total column.
        if (label != nullptr) {
            for (int n = 0; n < 6; ++n)
                *label += labelcell;
        }

        // Total cell.
        if (mineralfile != nullptr) {
            write_cell(*mineralfile, typeURR);
            // The addition is done in double and rounded to float when stored.
            mineralURR[mineralindex] = static_cast<float>(mineralURR[mineralindex] + typeURR);
        }
        // Demand and recycle types stay out of the world total, just as their years stay out of
        // worldsums below.
        if (label == nullptr) {
            world.worldURR += typeURR;
        } else {
            *label += labelcell;
        }

        // Peak.
        aggregate_peak(typesums, stats.minfirstyear, typepeakyear, typepeakrate);
        if (mineralfile != nullptr) {
            write_cell(*mineralfile, typepeakyear);
            write_cell(*mineralfile, typepeakrate);
        }
        if (kind == NameKind::demand) {
            world.demandpeakyear = static_cast<float>(typepeakyear);
            world.demandpeakrate = static_cast<float>(typepeakrate);
        } else if (kind == NameKind::recycle) {
            world.recyclepeakyear = static_cast<float>(typepeakyear);
            world.recyclepeakrate = static_cast<float>(typepeakrate);
        }

        // Year columns.
        for (std::size_t c = 0; c < Y; ++c) {
            const float s = typesums[c];
            if (mineralfile != nullptr) {
                write_cell(*mineralfile, s);
                mineralsums[mineralindex][c] += s;
            }
            if (kind == NameKind::ordinary) {
                world.worldsums[c] += s;
            } else if (kind == NameKind::demand) {
                world.demandvalues.push_back(s);
            } else {
                world.recyclevalues.push_back(s);
            }
        }
        if (mineralfile != nullptr)
            *mineralfile << '\n';
    }

    // Step 4: mineral totals.
    for (std::size_t n = 0; n < minerallist.size(); ++n)
        write_group_total(mineralfiles[n]->stream(), minerals, minerallist[n], mineralURR[n],
                          mineralsums[n], stats.minfirstyear);

    // Step 5.
    write_world_rows(minerals, world, stats.minfirstyear);

    // Step 6.
    if (!mineralstable.close())
        complete = false;
    // A failure clears complete but does not end the loop, so the remaining mineral files are
    // still finished.
    for (const std::unique_ptr<HeldFile>& file : mineralfiles) {
        if (!file->finish())
            complete = false;
    }
    return complete;
}

}  // namespace depletion
