// The one writer of the aggregate families. A family has members (countries,
// or the types of the minerals) and groups (continents, or minerals); every
// group has a file holding its members' rows and its own total row; the
// group table (Continents.csv, Minerals.csv) holds the group totals and the
// world rows. The countries also have a file each, holding the rows of their
// series, and a table of their own (Countries.csv) closed by the world rows.

#include <memory>

#include "driver/aggregate_tables.h"
#include "driver/aggregates.h"
#include "driver/paths.h"
#include "driver/table_writer.h"

namespace depletion {

namespace {

struct FamilyLayout {
    FamilyKind kind;
    const char* group_folder;   // one file per group
    const char* group_table;    // the group totals and the world rows
    const char* member_folder;  // one file per member, or nullptr
    const char* member_table;   // the member rows and the world rows, or nullptr
};

constexpr FamilyLayout kCountries{FamilyKind::countries, "Continents", "Continents.csv",
                                  "Countries", "Countries.csv"};
constexpr FamilyLayout kMinerals{FamilyKind::minerals, "Minerals", "Minerals.csv", nullptr,
                                 nullptr};

// The numbers of a row after its name cells: total, peak year, peak rate,
// one cell per year column, the line end.
void write_row_numbers(std::ostream& out, const AggregateRow& row) {
    write_cell(out, row.total);
    write_cell(out, row.peak_year);
    write_cell(out, row.peak_rate);
    write_year_cells(out, row.years);
    out << '\n';
}

// A member's row in its group's file: a country after its continent, a type
// of a mineral under its own name.
void write_member_in_group(std::ostream& out, FamilyKind kind, const AggregateMember& member) {
    if (kind == FamilyKind::countries) {
        write_cell(out, member.group);
        write_name_cells(out, member.row.name, 5);
    } else {
        write_name_cells(out, member.row.name, 6);
    }
    write_row_numbers(out, member.row);
}

// A country's own file: the rows of its series in result order (with the
// fragment of every key that does not split into six names, which has no
// line end, so the next row continues it), then its total row.
void write_member_file(std::ostream& own, std::ostream& console, const AggregateMember& member,
                       const std::vector<Series>& results, const OutputBasis& basis,
                       const std::vector<std::size_t>& odd) {
    std::size_t next_odd = 0;
    const auto odd_before = [&](std::size_t limit) {
        for (; next_odd < odd.size() && odd[next_odd] < limit; ++next_odd) {
            const std::string& key = results[odd[next_odd]].key;
            note_odd_key(console, key);
            own << "odd,the,title,is,wrong," << key << ',';
        }
    };
    for (std::size_t k = 0; k < member.series.size(); ++k) {
        const std::size_t i = member.series[k];
        odd_before(i);
        if (member.wrong_continent[k])
            own << "ISSUES EXISTS THIS IS THE WRONG CONTINENT: ";
        for (const std::string& name : basis.key_names[i])
            write_cell(own, name);
        write_series_cells(own, results[i], basis.stats, i);
    }
    odd_before(results.size());
    write_name_cells(own, member.row.name, 6);
    write_row_numbers(own, member.row);
}

bool write_family(const FamilyLayout& layout, const std::string& runfolder,
                  const std::vector<Series>& results, const OutputBasis& basis,
                  std::ostream& console) {
    const SeriesStatistics& stats = basis.stats;
    const std::string outputs = join_path(runfolder, "Outputs");
    const int firstyear = static_cast<int>(stats.minfirstyear);
    const int lastyear = static_cast<int>(stats.maxlastyear);
    const bool countries = layout.kind == FamilyKind::countries;
    const std::set<std::string>& group_names =
        countries ? basis.names.continents : basis.names.minerals;
    bool complete = true;

    // Every group file is opened before any member is looked at, then the
    // tables (the group table first, so a lost one is reported first).
    std::vector<std::unique_ptr<HeldFile>> group_files = open_group_files(
        join_path(outputs, layout.group_folder), group_names, firstyear, lastyear, console);
    make_folders(outputs);
    OutputFile group_table(join_path(outputs, layout.group_table), console);
    std::unique_ptr<OutputFile> member_table;
    if (layout.member_table != nullptr) {
        member_table =
            std::make_unique<OutputFile>(join_path(outputs, layout.member_table), console);
        if (!group_table.isopen())
            complete = false;
    }

    // Without the member table nothing but the group file headers is written.
    if (member_table == nullptr || member_table->isopen()) {
        if (member_table != nullptr)
            write_header(member_table->stream(), firstyear, lastyear);
        write_header(group_table.stream(), firstyear, lastyear);

        AggregateFamily family = aggregate_members(layout.kind, results, basis);
        std::vector<bool> included(family.members.size(), true);
        if (layout.member_folder != nullptr) {
            const std::string member_folder = join_path(outputs, layout.member_folder);
            if (!family.members.empty())
                make_real_folder(member_folder);
            std::vector<std::size_t> odd;
            for (std::size_t i = 0; i < results.size(); ++i)
                if (basis.key_names[i].size() != 6)
                    odd.push_back(i);
            for (std::size_t m = 0; m < family.members.size(); ++m) {
                const AggregateMember& member = family.members[m];
                OutputFile own(join_path(member_folder, safe_file_name(member.row.name) + ".csv"),
                               console);
                if (!own.isopen()) {
                    // Left out of every file and total.
                    included[m] = false;
                    complete = false;
                    continue;
                }
                write_header(own.stream(), firstyear, lastyear);
                write_member_file(own.stream(), console, member, results, basis, odd);
                if (!own.close())
                    complete = false;
            }
        }
        total_groups(family, included, stats);

        if (member_table != nullptr) {
            for (std::size_t m = 0; m < family.members.size(); ++m) {
                const AggregateMember& member = family.members[m];
                if (!included[m] || member.kind != NameKind::ordinary)
                    continue;
                write_name_cells(member_table->stream(), member.row.name, 6);
                write_row_numbers(member_table->stream(), member.row);
            }
        }
        for (std::size_t g = 0; g < family.groups.size(); ++g) {
            const AggregateGroup& group = family.groups[g];
            std::ostream& file = group_files[g]->stream();
            for (std::size_t m : group.members)
                write_member_in_group(file, layout.kind, family.members[m]);
        }
        for (std::size_t g = 0; g < family.groups.size(); ++g) {
            const AggregateRow& total = family.groups[g].total;
            const bool ordinary = classify_name(total.name) == NameKind::ordinary;
            for (std::ostream* out :
                 {&group_files[g]->stream(),
                  ordinary ? static_cast<std::ostream*>(&group_table.stream()) : nullptr}) {
                if (out == nullptr)
                    continue;
                write_name_cells(*out, total.name, 6);
                write_row_numbers(*out, total);
            }
        }
        if (member_table != nullptr)
            write_world_rows(member_table->stream(), family.world, stats.minfirstyear);
        write_world_rows(group_table.stream(), family.world, stats.minfirstyear);
    } else {
        complete = false;
    }

    if (member_table != nullptr && !member_table->close())
        complete = false;
    if (!group_table.close())
        complete = false;
    for (const std::unique_ptr<HeldFile>& file : group_files) {
        if (!file->finish())
            complete = false;
    }
    return complete;
}

}  // namespace

bool write_country_tables(const std::string& runfolder, const std::vector<Series>& results,
                          const OutputBasis& basis, std::ostream& console) {
    return write_family(kCountries, runfolder, results, basis, console);
}

bool write_mineral_tables(const std::string& runfolder, const std::vector<Series>& results,
                          const OutputBasis& basis, std::ostream& console) {
    return write_family(kMinerals, runfolder, results, basis, console);
}

}  // namespace depletion
