#pragma once
// One field of a well-type resource and its year. step_field (field_step.cpp)
// runs the phases of the year in order, each in the file named after it:
// well_ageing.cpp, well_reopening.cpp, well_drilling.cpp, well_shut_in.cpp,
// then wells_target.cpp for the bookkeeping and the target of the next year.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/disruption.h"
#include "fields/well_runs.h"

namespace depletion {

// The allocator of the blocks of well rates: making room in a block leaves
// its new values unwritten, as the curve's yearly production writes every
// one of them next (std::vector's own would zero them first: a pass over a
// simulation's megabytes of rates for nothing).
template <class T>
struct RatesAllocator : std::allocator<T> {
    RatesAllocator() = default;
    template <class U>
    RatesAllocator(const RatesAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};
using RateBlock = std::vector<double, RatesAllocator<double>>;

// The yearly rates of the curves of a field's wells, in blocks that never
// move: a block is filled in the order the curves are made, and a block
// gives its memory back once no run online reads it (drop_past_well_rates).
struct WellRateBook {
    // numbers first_block on; the last takes new rates; one no run reads is
    // empty
    std::vector<RateBlock> blocks;
    std::uint32_t first_block = 0;
    bool grown = false;  // a block was started since the last drop
};

// The whole state of one field. It is owned by the field resource and updated
// in place by step_field; nothing of it is copied per step. fieldURR and
// maxwells, set when the field is found, carry the names of docs/model.md.
struct Field {
    // The capacity test: the highest projected yearly production of the
    // resource with the wells accepted so far, and with the well on trial.
    double peak_committed = 0.0;
    double peak_trial = 0.0;
    // The field's own projection, index year - discovery_year - timedelay,
    // with an entry for every year up to last_projected_year.
    std::vector<double> projection{0.0};
    double last_projected_year = 0.0;
    WellRuns wells_online;
    WellRuns wells_shut_in;  // in the order they were shut in; the last shut is reopened first
    // The yearly production of one well of each run online, from the year
    // its curve was made on: the values worked out then for the projections,
    // read back by the ageing and the shut-in instead of evaluating the curve
    // again (WellRun::rates_block).
    WellRateBook well_rates;
    // The well shape of the last step (FieldStepInputs' declinefraction,
    // peakfraction, shutoffpercent, rampup) and its number, counted up from 1
    // each time any of them changes: a curve made under the same number is
    // current (FieldYear::curve_of).
    double shape[4] = {0.0, 0.0, 0.0, 0.0};
    unsigned shape_number = 0;
    // The resource's projection is shared by all its fields: see FieldResource.
    double wells_target = 1.0;  // wells aimed for in the next step
    // Wells online as the field counts them: the target of the last step, less
    // the wells the capacity test turned down (finished wells still count).
    double wells_counted = 0.0;
    double cumulative_production = 0.0;         // up to last year
    double cumulative_production_before = 0.0;  // the same one step earlier
    bool disrupted = false;                     // a disruption is in force
    double disruption_index = 0.0;              // 1-based position of the one in force, 0 none
    double wells_at_disruption_start = 1.0;     // the target the disruption level scales
    double shut_in_total = 0.0;                 // wells asked to be shut in, all years
    bool active = true;                         // false once the field is finished
    double unrounded_target = 1.0;              // W of the growth rule (docs/model.md)
    double production_this_year = 0.0;          // projection[field_year - 1] after the step
    int wells_drilled = 0;
    double drilled_URR = 0.0;   // size of all wells drilled so far
    bool drilling_out = false;  // nothing projected: drill every well left

    int discovery_year = 0;
    double fieldURR = 0.0;  // the field's size
    double maxwells = 0.0;  // the wells it may drill
    // Wells added per unit of depletion rate, (maxwells - 1) / wellsscale, now
    // and before the last change of wellsscale.
    double drilling_pace = 0.0;
    double drilling_pace_before = 0.0;
};

// What one field step reads of its resource and of the run.
struct FieldStepInputs {
    int timedelay = 0;
    int base_year = 0;  // base year of the resource's projection
    double declinefraction = 0.0;
    double peakfraction = 0.0;
    double shutoffpercent = 0.0;
    double rampup = 0.0;
    double capacity = -1.0;  // -1 means none
    double URRexponent = 0.0;
    double well_growth = 0.0;  // the extra yearly growth of the wells target (k2 x shortfall)
    double maxwellURR = 0.0;
    bool wellsscale_changed = false;
    double wells_drilled_elsewhere = 0.0;  // in the other fields of the resource
};

// Bounds that keep a run finite and its memory small. A well whose life
// ends more than kMaxWellYears after the resource's base year (an endless
// life with shutoffpercent 0, an astronomically long one with a peakfraction
// near 0), a projection that would grow beyond kMaxProjection entries, or a
// resource that would drill more than kMaxWells wells stops the step before
// anything is extended or drilled.
constexpr double kMaxWellYears = 10000.0;
constexpr std::size_t kMaxProjection = 10000;
constexpr double kMaxWells = 1e7;

// The size classes of the blocks of well rates (field_projection.cpp): 2^c
// rates for c below kRateBlockClasses; a larger block is never kept free.
inline constexpr std::size_t kRateBlockClasses = 16;

// Scratch lists of a field step, kept by the resource so that steps reuse
// their memory.
struct FieldScratch {
    std::vector<double> well_production;  // yearly production of one well over its life
    std::vector<WellRun> turned_down;     // reopened wells the capacity test turned down
    // blocks of well rates no field of the resource reads, for the next
    // ones: by size class, class c holding blocks of 2^c rates
    std::array<std::vector<RateBlock>, kRateBlockClasses> free_rate_blocks;
    std::vector<char> rate_blocks_read;  // drop_past_well_rates: the blocks still read
};

// Advances one field by one year (field_year >= 1). resource_projection is
// the projection shared by all fields of the resource, index year -
// base_year. Returns true when the year is done; false when a bound above
// stopped it, with the reason in stop_reason and the field half-stepped.
bool step_field(Field& field, std::vector<double>& resource_projection, int field_year,
                const FieldStepInputs& in, const std::vector<Disruption>& disruptions,
                FieldScratch& scratch, std::string& stop_reason, std::ostream& messages);

}  // namespace depletion
