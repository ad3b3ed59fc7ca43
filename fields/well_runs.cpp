/*
 * Keeps a list of identical-well runs in step with well_count, which must stay the sum of the run
 * counts. Copying a range goes through the same merging append as single additions, and adding
 * zero wells leaves no empty run behind.
 */
#include "fields/well_runs.h"

namespace depletion {

WellRuns::WellRuns(std::initializer_list<Well> list) {
    for (const Well& w : list)
        push_back(w);
}

void WellRuns::push_back(const Well& w, std::size_t n) {
    if (n == 0)
        return;
    well_count += n;
    if (!runs.empty() && same_well(runs.back().well, w)) {
        runs.back().count += static_cast<std::uint32_t>(n);
        return;
    }
    WellRun& run = runs.emplace_back();
    run.well = w;
    run.count = static_cast<std::uint32_t>(n);
}

void WellRuns::push_run(const WellRun& r, std::size_t n) {
    if (n == 0)
        return;
    well_count += n;
    // On a merge the last run keeps its own curve and rates, and those of r are dropped.
    if (!runs.empty() && same_well(runs.back().well, r.well)) {
        runs.back().count += static_cast<std::uint32_t>(n);
        return;
    }
    runs.push_back(r);
    runs.back().count = static_cast<std::uint32_t>(n);
}

void WellRuns::truncate(std::size_t n) {
    if (n >= well_count)
        return;
    std::size_t kept = 0;
    std::size_t i = 0;
    // Stops before the end of runs, since n is below the sum of the counts.
    while (kept + runs[i].count <= n)
        kept += runs[i++].count;
    // With counts 3 and 4 and n = 5, the second run is cut to 2; with n = 3 it goes entirely.
    if (kept < n) {
        runs[i].count = static_cast<std::uint32_t>(n - kept);
        ++i;
    }
    runs.resize(i);
    well_count = n;
}

void WellRuns::append(const WellRuns& other, std::size_t first, std::size_t last) {
    std::size_t position = 0;
    for (const WellRun& r : other.runs) {
        const std::size_t begin = position;
        const std::size_t end = position + r.count;
        position = end;
        if (end <= first)
            continue;
        if (begin >= last)
            break;
        // Counts 3 and 4 with first 2 and last 5 give 1 well, then 2. first must not exceed last,
        // or the unsigned difference could wrap.
        const std::size_t from = begin > first ? begin : first;
        const std::size_t to = end < last ? end : last;
        push_run(r, to - from);
    }
}

std::vector<Well> expand(const WellRuns& list) {
    std::vector<Well> wells;
    wells.reserve(list.size());
    for (const WellRun& r : list.runs)
        wells.insert(wells.end(), r.count, r.well);
    return wells;
}

}  // namespace depletion
