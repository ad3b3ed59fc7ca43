/*
 * Prepares field and mine slots from table rows before a run and reads result series back out of
 * them afterwards. Besides the model state, a slot carries the fuel kind and its factor, which the
 * loop in simulate.cpp multiplies into the signals it hands to the models. Start years are shifted
 * by timedelay here, and the series builders shift them once more, so startyear 1950 with
 * timedelay 3 first appears in the output as 1956.
 */
#include "simulation/resourceslots.h"

#include <cmath>
#include <cstddef>

#include "common/projection.h"

namespace depletion {

double type_factor_of(FuelKind fuel, const ModelParameters& p) {
    switch (fuel) {
        case FuelKind::oil:
            return p.oilfactor;
        case FuelKind::coal:
            return p.coalfactor;
        case FuelKind::gas:
            return p.gasfactor;
        // Leaves the switch for the neutral factor 1, which passes the signals on unscaled.
        case FuelKind::other:
            break;
    }
    return 1.0;
}

bool earliest_start(const std::vector<FieldRow>& fields, const std::vector<MineRow>& mines,
                    double& firstyear) {
    // Guards the out parameter: whatever firstyear held on entry is never compared, and it stays
    // untouched when both tables are empty and false is returned.
    bool seen = false;
    for (const FieldRow& f : fields) {
        if (!seen || f.startyear < firstyear)
            firstyear = f.startyear;
        seen = true;
    }
    for (const MineRow& m : mines) {
        if (!seen || m.startyear < firstyear)
            firstyear = m.startyear;
        seen = true;
    }
    return seen;
}

FieldSlot set_up_field(const FieldRow& row, const ModelParameters& p) {
    FieldSlot slot;
    FieldResource& s = slot.state;
    // The fraction of startyear is cut off before the delay is added, so 1950.9 with timedelay 3
    // gives 1953.
    s.base_year = static_cast<int>(row.startyear) + p.timedelay;
    s.declinefraction = row.declinefraction;
    s.peakfraction = row.peakfraction;
    s.rampup = row.rampup;
    s.capacity = row.capacity;
    s.totalwells = row.totalwells;
    s.resourceURR = row.resourceURR;
    s.URRexponent = row.URRexponent;
    s.numberfields = row.numberfields;
    s.sizeshape = row.sizeshape;
    s.wellsscale = row.wellsscale;
    s.maxwellURR = row.maxwellURR;
    s.endyear = row.endyear;
    // The loop in simulate.cpp steps a field resource only while this flag is true, and reads
    // stored production once it is false.
    s.producing = true;
    s.wellsscale_changed = false;
    s.all_found = false;
    s.fields_known_before = 0.0;
    s.cumulative_production = 0.0;
    s.discovery_level = 0.0;
    s.fields_found = 1.0;
    slot.fuel = fuel_kind_of(row.fueltype);
    slot.typefactor = type_factor_of(slot.fuel, p);
    slot.haschange = !row.changes.empty();
    return slot;
}

MineSlot set_up_mine(const MineRow& row, const ModelParameters& p) {
    MineSlot slot;
    // No cast here: a mine resource keeps the fraction of its start year, and lastprojyear below
    // rounds up to a whole year.
    slot.minestart = row.startyear + p.timedelay;
    slot.fuel = fuel_kind_of(row.fueltype);
    slot.typefactor = type_factor_of(slot.fuel, p);
    slot.haschange = !row.changes.empty();

    MineResource& m = slot.state;
    m.discrate = row.discrate;
    // Both rates start equal; they part when a scheduled change saves the old rate here and
    // replaces discrate.
    m.discrateold = row.discrate;
    m.rampup = row.rampup;
    m.resourceURR = row.resourceURR;
    m.capacity = row.capacity;
    m.upgradeyears = row.upgradeyears;
    m.earlypeak = row.earlypeak;
    m.latepeak = row.latepeak;
    m.peakmidyear = row.peakmidyear;
    m.peaksteepness = row.peaksteepness;
    m.earlylife = row.earlylife;
    m.latelife = row.latelife;
    m.endyear = row.endyear;
    m.plateau = row.plateau;
    // The projection starts with a single zero element rather than empty.
    m.resourceproj.assign(1, 0.0);
    m.lastprojyear = static_cast<int>(std::ceil(slot.minestart + p.timedelay));
    m.minestarget = 1.0;

    // The first mine: peak rate from the calendar at the resource's start,
    // life interpolated in the logarithm of the peak rate.
    m.minepeak = (m.earlypeak + m.latepeak) / 2 +
                 (m.latepeak - m.earlypeak) / 2 *
                     std::tanh((slot.minestart - m.peakmidyear) * m.peaksteepness);
    double life;
    // The interpolation divides by the logarithm of the ratio of the peaks, which is 0 when they
    // are equal; the mean life stands in then. With earlypeak 1, latepeak 100, earlylife 10 and
    // latelife 30, a minepeak of 10 lies halfway in the logarithm and gives 20.
    if (m.earlypeak != m.latepeak) {
        life = std::log10(m.minepeak / m.latepeak) / std::log10(m.earlypeak / m.latepeak) *
                   (m.earlylife - m.latelife) +
               m.latelife;
    } else {
        life = (m.earlylife + m.latelife) / 2;
    }
    if (life > 2 * m.rampup) {
        // Full output for life - 2 * rampup years plus two ramps worth half their length each:
        // life 20, rampup 4 and minepeak 10 give 120 + 40 = 160.
        m.minesize = (life - m.rampup) * m.minepeak;
    } else {
        m.minesize = m.minepeak * life / (2 * m.rampup);
    }
    // Caps the mine at the whole resource before the reserves and the asymptote are derived from
    // its size.
    if (m.minesize > m.resourceURR)
        m.minesize = m.resourceURR;
    // The resource begins with this one mine as its entire known stock. The asymptote that follows
    // also needs a nonzero discrate, since its divisor is exp(-discrate) - 1.
    m.reserves = m.minesize;
    m.minesURR = m.minesize;
    m.reservesbefore = m.minesize;
    // Set once: a later change of discrate leaves the asymptote where it is.
    m.discasymptote =
        (std::exp(-m.discrate) * m.minesize - m.resourceURR) / (std::exp(-m.discrate) - 1);
    return slot;
}

double stored_production(const std::vector<double>& series, double simyear, double S) {
    // A stopped resource with S = 1956 asked for 1958 gives k = 3 and element 2; a series of two
    // elements gives 0. simyear must be at least S.
    const double k = simyear + 1 - S;
    if (static_cast<double>(series.size()) >= k)
        return series[static_cast<std::size_t>(k - 1)];
    return 0.0;
}

Series field_series(const FieldRow& row, const FieldSlot& slot, int timedelay) {
    Series r;
    r.key = row.key;
    const std::vector<double>& prod = slot.state.production;
    r.points.reserve(prod.size());
    // Element 0 of the production belongs to this year, and each later element to the next whole
    // year.
    const long long first = static_cast<long long>(slot.state.base_year) + timedelay;
    for (std::size_t k = 0; k < prod.size(); ++k) {
        r.points.push_back(
            {static_cast<float>(first + static_cast<long long>(k)), static_cast<float>(prod[k])});
    }
    return r;
}

Series mine_series(const MineRow& row, const MineSlot& slot, int timedelay) {
    Series r;
    r.key = row.key;
    const MineResource& m = slot.state;
    const long long first = static_cast<long long>(slot.minestart + timedelay);
    for (long long Y = first; Y <= m.lastprojyear; ++Y) {
        // The position counts from the delayed start: minestart 1953 and timedelay 3 make 1956
        // index 0 and 1958 index 2.
        const double index = static_cast<double>(Y) - slot.minestart - timedelay;
        r.points.push_back(
            {static_cast<float>(Y),
             static_cast<float>(projection_at(m.resourceproj, static_cast<long long>(index)))});
    }
    return r;
}

}  // namespace depletion
