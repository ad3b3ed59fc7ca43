/*
 * Sums modelled series into the rows of the aggregate tables, without writing anything. First
 * every member is gathered from its series and given its year sums, total and peak; then the
 * included members are added into named groups and the world rows. The second step finds groups by
 * binary search, so it needs the name order the first step lays down. Both steps must be given the
 * same statistics, because these fix the number of year columns in a row. A caller may drop
 * members between the steps by clearing their flags.
 */
#include "driver/aggregate_tables.h"

#include <algorithm>
#include <map>

#include "simulation/text_line.h"

namespace depletion {

namespace {

// A key must split into this many names before its parts are read: 0 is the continent, 1 the
// country, 3 the mineral and 4 the type. Testing the size first keeps those indices in range.
constexpr std::size_t kNameCount = 6;

// The year sums of a country: a point goes to the column its series row
// puts it in (after the row's empty leading cells); a series never runs
// past the last year column, and a point that did would have no column.
void add_country_series(const Series& series, std::size_t empty_cells, std::vector<float>& sums) {
    const std::vector<SeriesPoint>& points = series.points;
    for (std::size_t j = 0; j < points.size(); ++j) {
        // With three empty leading cells, point 2 lands in column 5.
        const std::size_t column = j + empty_cells;
        if (column < sums.size())
            sums[column] += points[j].rate;
    }
}

// The year sums and the total of a type of a mineral: the column of a point
// counts from the series' truncated first year, and the total sums every
// point, in a column or not.
void add_type_series(const Series& series, long long offset, std::vector<float>& sums,
                     double& total) {
    const std::vector<SeriesPoint>& points = series.points;
    for (std::size_t j = 0; j < points.size(); ++j) {
        const long long column = static_cast<long long>(j) + offset;
        // A point before the first year column has a negative column and is kept out of the year
        // sums, though it still counts in the total below.
        if (column >= 0 && static_cast<std::size_t>(column) < sums.size())
            sums[static_cast<std::size_t>(column)] += points[j].rate;
        total += points[j].rate;
    }
}

// A map from each name of a sorted set to its position.
std::map<std::string, std::size_t> positions(const std::set<std::string>& names) {
    std::map<std::string, std::size_t> index;
    std::size_t n = 0;
    // The set is walked in ascending order, so each name belongs at the end of the map and the
    // hint spares a search. The numbers match members laid out by walking the same set.
    for (const std::string& name : names)
        index.emplace_hint(index.end(), name, n++);
    return index;
}

std::size_t year_columns(const SeriesStatistics& stats) {
    // Every years vector has this length; total_groups indexes member rows up to it without a
    // bounds check.
    return static_cast<std::size_t>(year_count(stats.minfirstyear, stats.maxlastyear));
}

void set_peak(AggregateRow& row, float minfirstyear) {
    aggregate_peak(row.years, minfirstyear, row.peak_year, row.peak_rate);
}

std::vector<AggregateMember> country_members(const std::vector<Series>& results,
                                             const SeriesStatistics& stats,
                                             const std::vector<std::vector<std::string>>& key_names,
                                             const NameSets& names) {
    // A country's total is the sum of its series' URR values from the statistics, while its year
    // sums come from the points themselves. The two are therefore independent, unlike in
    // type_members.
    const std::size_t years = year_columns(stats);
    std::vector<AggregateMember> members(names.countries.size());
    const std::map<std::string, std::size_t> index = positions(names.countries);
    {
        // Names are dealt out in set order, so member k is the one the index calls k.
        auto name = names.countries.begin();
        for (AggregateMember& member : members)
            member.row.name = *name++;
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (key_names[i].size() != kNameCount)
            continue;
        const auto found = index.find(key_names[i][1]);
        // Results are visited in ascending order, and write_member_file relies on that to place
        // the odd keys between a country's rows.
        if (found != index.end())
            members[found->second].series.push_back(i);
    }
    for (AggregateMember& member : members) {
        // The continent of the first series; a later series naming another
        // one marks the country (and every later such series) as ISSUES.
        std::string continent = "minusone";
        double total = 0.0;
        member.row.years.assign(years, 0.0f);
        member.wrong_continent.reserve(member.series.size());
        for (std::size_t i : member.series) {
            const std::string& own = key_names[i][0];
            bool wrong = false;
            if (continent == "minusone") {
                continent = own;
            } else if (continent != own) {
                wrong = true;
                // From here on every series that does not itself name ISSUES differs and is
                // flagged, even one agreeing with the first. Continents Asia, Asia, Europe, Asia
                // give the flags false, false, true, true.
                continent = "ISSUES";
            }
            // One flag per series, pushed in step with member.series, since the writer reads both
            // with the same index.
            member.wrong_continent.push_back(wrong);
            total += stats.seriesURR[i];
            add_country_series(results[i], leading_empty_cells(stats, i), member.row.years);
        }
        member.row.total = total;
        // total_groups looks this up among the group names; a country marked ISSUES joins a group
        // only if that name is among the continents, but is counted in the world rows either way.
        member.group = continent;
        member.kind = classify_name(member.row.name);
        set_peak(member.row, stats.minfirstyear);
    }
    return members;
}

std::vector<AggregateMember> type_members(const std::vector<Series>& results,
                                          const SeriesStatistics& stats,
                                          const std::vector<std::vector<std::string>>& key_names,
                                          const NameSets& names) {
    const std::size_t years = year_columns(stats);
    const long long first_column = static_cast<long long>(static_cast<int>(stats.minfirstyear));
    std::vector<AggregateMember> members(names.mineral_types.size());
    const std::map<std::string, std::size_t> index = positions(names.mineral_types);
    // Series positions are collected per type in a local list, so member.series stays empty for
    // this family.
    std::vector<std::vector<std::size_t>> own(members.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        const std::vector<std::string>& key = key_names[i];
        if (key.size() != kNameCount)
            continue;
        // The joined text must be spelled as in names.mineral_types, or the series is found under
        // no member.
        const auto found = index.find(key[3] + "+" + key[4]);
        if (found != index.end())
            own[found->second].push_back(i);
    }
    std::size_t m = 0;
    for (const std::string& entry : names.mineral_types) {
        AggregateMember& member = members[m];
        // Names of six-name keys hold no "+", so an entry splits in two.
        const std::vector<std::string> parts = split_cells(entry, '+');
        member.group = parts[0];
        member.row.name = parts[1];
        // The mineral decides the kind here, not the type, so all types of one mineral go to the
        // same world row.
        member.kind = classify_name(member.group);
        member.row.years.assign(years, 0.0f);
        double total = 0.0;
        for (std::size_t i : own[m]) {
            if (results[i].points.empty())
                continue;
            // Both years are truncated before subtracting. A series from 1950.7 in a table from
            // 1900.2 gets offset 50, so its point 3 falls in column 53.
            const long long offset =
                static_cast<long long>(static_cast<int>(stats.seriesfirstyear[i])) - first_column;
            add_type_series(results[i], offset, member.row.years, total);
        }
        member.row.total = total;
        set_peak(member.row, stats.minfirstyear);
        // m must advance once per set entry to stay aligned with own and members.
        ++m;
    }
    return members;
}

const char* world_label_cell(NameKind kind) {
    return kind == NameKind::demand ? "Demand," : "Recycle,";
}

}  // namespace

AggregateFamily aggregate_members(FamilyKind kind, const std::vector<Series>& results,
                                  const OutputBasis& basis) {
    AggregateFamily family;
    family.members = kind == FamilyKind::countries
                         ? country_members(results, basis.stats, basis.key_names, basis.names)
                         : type_members(results, basis.stats, basis.key_names, basis.names);
    const std::set<std::string>& groups =
        kind == FamilyKind::countries ? basis.names.continents : basis.names.minerals;
    family.groups.resize(groups.size());
    std::size_t g = 0;
    // Set order leaves the groups sorted by name, which the lower_bound in total_groups depends
    // on.
    for (const std::string& name : groups)
        family.groups[g++].total.name = name;
    return family;
}

void total_groups(AggregateFamily& family, const std::vector<bool>& included,
                  const SeriesStatistics& stats) {
    const std::size_t years = year_columns(stats);
    std::vector<float> group_totals(family.groups.size(), 0.0f);
    for (AggregateGroup& group : family.groups) {
        // Groups and world rows are emptied first, so a repeated call with other flags starts
        // afresh instead of adding to old sums.
        group.members.clear();
        group.total.years.assign(years, 0.0f);
    }
    WorldRows& world = family.world;
    world = WorldRows{};
    world.worldsums.assign(years, 0.0f);

    const auto by_name = [](const AggregateGroup& group, const std::string& name) {
        return group.total.name < name;
    };
    for (std::size_t m = 0; m < family.members.size(); ++m) {
        if (!included[m])
            continue;
        const AggregateMember& member = family.members[m];
        const AggregateRow& row = member.row;
        const auto found =
            std::lower_bound(family.groups.begin(), family.groups.end(), member.group, by_name);
        AggregateGroup* group = nullptr;
        // lower_bound yields the first name not less than the one sought, so equality must be
        // checked. A member without a matching group still reaches the world rows.
        if (found != family.groups.end() && found->total.name == member.group) {
            group = &*found;
            group->members.push_back(m);
            // A float total takes each double member total in turn: the sum
            // is formed in double and rounded to float at every step.
            float& total = group_totals[static_cast<std::size_t>(found - family.groups.begin())];
            // For example, adding 1 to a float total of 16777216 leaves it unchanged, and a second
            // 1 does too, where a double total would reach 16777218.
            total = static_cast<float>(static_cast<double>(total) + row.total);
        }
        LabelledWorldRow* labelled = member.kind == NameKind::demand    ? &world.demand
                                     : member.kind == NameKind::recycle ? &world.recycle
                                                                        : nullptr;
        // Demand and recycle members stay out of the world production sums, yet they have already
        // been added to their own group.
        if (labelled == nullptr) {
            world.worldURR += row.total;
        } else {
            // Six name cells and the total cell.
            for (int n = 0; n < 7; ++n)
                labelled->label += world_label_cell(member.kind);
            labelled->peak_year = static_cast<float>(row.peak_year);
            labelled->peak_rate = static_cast<float>(row.peak_rate);
        }
        for (std::size_t c = 0; c < years; ++c) {
            const float s = row.years[c];
            if (group != nullptr)
                group->total.years[c] += s;
            if (labelled == nullptr)
                world.worldsums[c] += s;
            else
                labelled->values.push_back(s);
        }
    }
    for (std::size_t g = 0; g < family.groups.size(); ++g) {
        AggregateRow& total = family.groups[g].total;
        total.total = group_totals[g];
        // The peak is taken from the summed years, not from the members' peaks, and passes through
        // floats; widening them to double afterwards is exact.
        float peak_year = -1.0f;
        float peak_rate = -1.0f;
        aggregate_peak(total.years, stats.minfirstyear, peak_year, peak_rate);
        total.peak_year = peak_year;
        total.peak_rate = peak_rate;
    }
}

AggregateFamily aggregate_family(FamilyKind kind, const std::vector<Series>& results,
                                 const OutputBasis& basis) {
    AggregateFamily family = aggregate_members(kind, results, basis);
    total_groups(family, std::vector<bool>(family.members.size(), true), basis.stats);
    return family;
}

}  // namespace depletion
