/*
 * Stores wells as counted runs, where a new well equal to the last one only raises that run's
 * count. The member wells holds the sum of the counts, and each change to the runs updates it as
 * well. Cutting and copying work on positions in the expanded list, splitting a run where a bound
 * falls inside it.
 */
#include "fields/wellruns.h"

#include <cstring>

namespace depletion {

bool samewell(const cwells& a, const cwells& b) {
    return std::memcmp(&a, &b, sizeof(cwells)) == 0;
}

wellruns::wellruns(std::initializer_list<cwells> list) {
    for (const cwells& w : list)
        push_back(w);
}

void wellruns::push_back(const cwells& w, std::size_t n) {
    // Without this, n = 0 could add a run that stands for no well.
    if (n == 0)
        return;
    wells += n;
    if (!runs.empty() && samewell(runs.back().well, w)) {
        runs.back().count += n;
        return;
    }
    wellrun& r = runs.emplace_back();
    r.well = w;
    r.count = n;
}

void wellruns::pushrun(const wellrun& r, std::size_t n) {
    if (n == 0)
        return;
    wells += n;
    if (!runs.empty() && samewell(runs.back().well, r.well)) {
        runs.back().count += n;
        return;
    }
    runs.push_back(r);
    // The copy brought along r's own count, which n replaces.
    runs.back().count = n;
}

void wellruns::truncate(std::size_t n) {
    if (n >= wells)
        return;
    std::size_t kept = 0;
    std::size_t i = 0;
    while (kept + runs[i].count <= n)
        kept += runs[i++].count;
    // True only when the cut falls inside run i: counts 2 and 5 with n = 2 skip this and keep just
    // the first run.
    if (kept < n) {
        runs[i].count = n - kept;
        ++i;
    }
    runs.resize(i);
    wells = n;
}

void wellruns::append(const wellruns& other, std::size_t first, std::size_t last) {
    std::size_t position = 0;
    for (const wellrun& r : other.runs) {
        const std::size_t begin = position;
        const std::size_t end = position + r.count;
        position = end;
        if (end <= first)
            continue;
        if (begin >= last)
            break;
        const std::size_t from = begin > first ? begin : first;
        const std::size_t to = end < last ? end : last;
        // Unsigned, so first must not exceed last; equal bounds give 0, which pushrun ignores.
        pushrun(r, to - from);
    }
}

std::vector<cwells> expand(const wellruns& list) {
    std::vector<cwells> wells;
    wells.reserve(list.size());
    for (const wellrun& r : list.runs)
        wells.insert(wells.end(), r.count, r.well);
    return wells;
}

}  // namespace depletion
