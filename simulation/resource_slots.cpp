/*
 * Builds the state a run starts from for each resource and turns what the models left in it into
 * output series. A table row becomes a slot through set_up_field or set_up_mine, which add
 * timedelay to the start year once; the series builders add it a second time to reach the first
 * year with output. A startyear of 1900 with timedelay 5 therefore gives a series from 1910.
 * counts_of and stored_production only read the state.
 */
#include "simulation/resource_slots.h"

#include <cmath>
#include <cstddef>

#include "common/projection.h"

namespace depletion {

std::optional<double> earliest_start(const std::vector<FieldRow>& fields,
                                     const std::vector<MineRow>& mines) {
    // The empty optional stands for no row seen yet, so the first row is taken without a
    // comparison and two empty tables give an empty result.
    std::optional<double> first;
    for (const FieldRow& row : fields) {
        if (!first || row.startyear < *first)
            first = row.startyear;
    }
    for (const MineRow& row : mines) {
        if (!first || row.startyear < *first)
            first = row.startyear;
    }
    return first;
}

FieldSlot set_up_field(const FieldRow& row, const ModelParameters& params) {
    FieldSlot slot;
    FieldResource& state = slot.state;
    // The cast drops the fraction of startyear before timedelay is added: 1900.7 with 5 gives
    // 1905. The year has to fit an int.
    state.base_year = static_cast<int>(row.startyear) + params.timedelay;
    state.declinefraction = row.declinefraction;
    state.peakfraction = row.peakfraction;
    state.rampup = row.rampup;
    state.capacity = row.capacity;
    state.totalwells = row.totalwells;
    state.resourceURR = row.resourceURR;
    state.URRexponent = row.URRexponent;
    state.numberfields = row.numberfields;
    state.sizeshape = row.sizeshape;
    state.wellsscale = row.wellsscale;
    state.maxwellURR = row.maxwellURR;
    state.endyear = row.endyear;
    slot.has_change = !row.changes.empty();
    return slot;
}

MineSlot set_up_mine(const MineRow& row, const ModelParameters& params) {
    MineSlot slot;
    // Kept as a double, so a fraction of startyear survives here, unlike in base_year.
    slot.mine_start = row.startyear + params.timedelay;
    slot.has_change = !row.changes.empty();

    MineResource& mine = slot.state;
    // The asymptote at the end divides by exp(-discrate) - 1, which is 0 at discrate 0, so the
    // rate has to be nonzero.
    mine.discrate = row.discrate;
    mine.previous_discrate = row.discrate;
    mine.rampup = row.rampup;
    mine.resourceURR = row.resourceURR;
    mine.capacity = row.capacity;
    mine.upgradeyears = row.upgradeyears;
    mine.earlypeak = row.earlypeak;
    mine.latepeak = row.latepeak;
    mine.peakmidyear = row.peakmidyear;
    mine.peaksteepness = row.peaksteepness;
    mine.earlylife = row.earlylife;
    mine.latelife = row.latelife;
    mine.endyear = row.endyear;
    mine.last_projected_year = static_cast<int>(std::ceil(slot.mine_start + params.timedelay));

    // The first mine: peak rate from the calendar at the resource's start,
    // life interpolated in the logarithm of the peak rate.
    mine.new_mine_peak = (mine.earlypeak + mine.latepeak) / 2 +
                         (mine.latepeak - mine.earlypeak) / 2 *
                             std::tanh((slot.mine_start - mine.peakmidyear) * mine.peaksteepness);
    double life;
    // Equal peaks would make the divisor log10(1) = 0, so they take the mean life instead.
    // Otherwise, with peaks 10 and 1000 and lives 20 and 40, a peak rate of 100 gives -1 / -2 =
    // 0.5 and a life of 0.5 * (20 - 40) + 40 = 30.
    if (mine.earlypeak != mine.latepeak) {
        life = std::log10(mine.new_mine_peak / mine.latepeak) /
                   std::log10(mine.earlypeak / mine.latepeak) * (mine.earlylife - mine.latelife) +
               mine.latelife;
    } else {
        life = (mine.earlylife + mine.latelife) / 2;
    }
    if (life > 2 * mine.rampup) {
        // The area of a trapezoid with a ramp of rampup years at each end: life 30, rampup 5 and
        // peak 100 give 2000 for the 20 full years and 500 for the two ramps.
        mine.new_mine_size = (life - mine.rampup) * mine.new_mine_peak;
    } else {
        mine.new_mine_size = mine.new_mine_peak * life / (2 * mine.rampup);
    }
    // The first mine cannot hold more than the whole resource. The cap comes before the size is
    // copied into the reserves and used for the asymptote.
    if (mine.new_mine_size > mine.resourceURR)
        mine.new_mine_size = mine.resourceURR;
    // The asymptote below is placed so that closing the share 1 - exp(-discrate) of the gap from
    // new_mine_size to it arrives at resourceURR. With exp(-discrate) = 0.5, size 100 and
    // resourceURR 1000 it is 1900, and half the gap from 100 leads to 1000.
    mine.reserves = mine.new_mine_size;
    mine.assigned_to_mines = mine.new_mine_size;
    mine.last_reserves = mine.new_mine_size;
    // Set once: a later change of discrate leaves the asymptote where it is.
    mine.discovery_asymptote = (std::exp(-mine.discrate) * mine.new_mine_size - mine.resourceURR) /
                               (std::exp(-mine.discrate) - 1);
    return slot;
}

ResourceCounts counts_of(const FieldResource& state) {
    ResourceCounts counts;
    counts.fields = static_cast<double>(state.fields.size());
    counts.held = counts.fields;
    for (const Field& field : state.fields)
        counts.wells += field.wells_drilled;
    return counts;
}

// Idle mines count towards held as well as those online; fields and wells stay 0 for a mine
// resource.
ResourceCounts counts_of(const MineResource& state) {
    ResourceCounts counts;
    counts.mines = state.new_mines_opened;
    counts.held = static_cast<double>(state.mines_online.size() + state.mines_idle.size());
    return counts;
}

double stored_production(const std::vector<double>& series, double year, double first_step_year) {
    // With a first step in 1910, the year 1912 gives k = 3 and reads element 2. The year must not
    // lie before first_step_year, or the index would be negative.
    const double k = year + 1 - first_step_year;
    if (static_cast<double>(series.size()) >= k)
        return series[static_cast<std::size_t>(k - 1)];
    return 0.0;
}

Series field_series(const FieldRow& row, const FieldSlot& slot, int timedelay) {
    Series series;
    series.key = row.key;
    const std::vector<double>& production = slot.state.production;
    series.points.reserve(production.size());
    const long long first = static_cast<long long>(slot.state.base_year) + timedelay;
    for (std::size_t k = 0; k < production.size(); ++k) {
        series.points.push_back({static_cast<float>(first + static_cast<long long>(k)),
                                 static_cast<float>(production[k])});
    }
    return series;
}

Series mine_series(const MineRow& row, const MineSlot& slot, int timedelay) {
    Series series;
    series.key = row.key;
    const MineResource& mine = slot.state;
    const long long first = static_cast<long long>(slot.mine_start + timedelay);
    for (long long year = first; year <= mine.last_projected_year; ++year) {
        // Undoes both delays to get a position in the projection: mine_start 1905 and timedelay 5
        // make 1910 index 0 and 1911 index 1.
        const double index = static_cast<double>(year) - slot.mine_start - timedelay;
        series.points.push_back(
            {static_cast<float>(year),
             static_cast<float>(projection_at(mine.projection, static_cast<long long>(index)))});
    }
    return series;
}

}  // namespace depletion
