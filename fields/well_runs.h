#pragma once
// Lists of wells held as runs of identical wells. A field drills the wells
// of one step all alike, so a field of a hundred thousand wells is a few
// hundred runs. Every operation on a list behaves exactly as it would well
// by well: a run stands for count copies of its well, contiguous, in list
// order, and whatever is done to one of them is done to each in turn.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "fields/well_profile.h"

namespace depletion {

// One well (not a group of wells).
struct Well {
    double start_time = 0.0;  // year the well came on stream or was last reopened
    double end_time = 0.0;    // well_life at that time
    double remaining = 0.0;   // resource left after the production booked so far
    double size = 0.0;        // what the well produces from start_time on (U)
};

// count copies of one well, with what the ageing reads of the curve of its
// profile once it has been made (the curve depends on size and start_time
// only, with the resource's well shape, so it is made again wherever it is
// needed: see FieldYear::curve_of). A run holds no curve itself: the ageing
// reads every run of every field each year, which is bound by memory: a
// run is one cache line (64 bytes; with its curve it was 216).
struct WellRun {
    Well well;
    // the curve's done_after (a time after which the well has produced all
    // it holds), valid with curve_shape
    double curve_done_after = 0.0;
    // the number of wells: a resource drills at most kMaxWells
    std::uint32_t count = 0;
    // The well shape the curve was made with (FieldYear::shape); 0: no
    // curve yet. The curve is made from well.size and well.start_time, which
    // never change once a run is made (only remaining does).
    unsigned curve_shape = 0;
    // The well's yearly production as it was worked out when the curve was
    // made, kept in the field's WellRateBook: rates_count values from
    // position rates_at of block rates_block, the first of calendar year
    // rates_year; 0 values: none. They go with the curve: a curve made anew
    // drops them.
    std::uint32_t rates_count = 0;
    std::uint32_t rates_block = 0;
    std::uint32_t rates_at = 0;
    std::int32_t rates_year = 0;
};
static_assert(sizeof(WellRun) == 64);

// true when a and b hold the same bits, so that copies of either are copies
// of both
inline bool same_well(const Well& a, const Well& b) {
    return std::memcmp(&a, &b, sizeof(Well)) == 0;
}

struct WellRuns {
    // In list order. The appends merge a well into the last run when it holds
    // the same bits; neighbours that come to hold the same well later (the
    // ageing keeps them apart) behave as one run would.
    std::vector<WellRun> runs;
    std::size_t well_count = 0;  // the number of wells, the sum of the counts

    WellRuns() = default;
    WellRuns(std::initializer_list<Well> list);

    std::size_t size() const { return well_count; }
    bool empty() const { return well_count == 0; }
    void clear() {
        runs.clear();
        well_count = 0;
    }
    // appends n copies of w (of the well of r, keeping its curve)
    void push_back(const Well& w, std::size_t n = 1);
    void push_run(const WellRun& r, std::size_t n);
    // keeps the first n wells
    void truncate(std::size_t n);
    // appends the wells at positions first .. last - 1 of other
    void append(const WellRuns& other, std::size_t first, std::size_t last);
};

// the wells one by one, in list order (the model works on the runs; this
// view is for the tests and for checks by hand)
std::vector<Well> expand(const WellRuns& list);

}  // namespace depletion
