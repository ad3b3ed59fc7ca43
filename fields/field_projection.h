#pragma once
// The projections of a field and of its resource: a well's yearly production
// booked into them, their extension to a well's last year, and the bounds
// that keep them finite.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/projection.h"
#include "fields/field.h"
#include "fields/field_year.h"
#include "fields/well_profile.h"

namespace depletion {

inline constexpr std::string_view kLifeTooLong =
    "a well's life is endless or longer than 10000 years (shutoffpercent 0, or peakfraction "
    "near 0)";
inline constexpr std::string_view kProjectionTooLong =
    "a projection would grow beyond 10000 entries";
inline constexpr std::string_view kTooManyWells =
    "more than 10000000 wells drilled in one resource";

// The last of the years first, first + 1, ... that are not after life_end;
// first - 1 when first is already after it (or life_end is not a number).
inline long long last_year_within(long long first, double life_end) {
    if (!(static_cast<double>(first) <= life_end))
        return first - 1;
    const double last = std::floor(life_end);
    // Stays although the bounds keep every life end far below it: converting
    // a larger double to long long would be undefined.
    return last < 4e18 ? static_cast<long long>(last) : 4'000'000'000'000'000'000LL;
}

// The number of years first .. last (0 when last < first).
inline std::size_t year_count(long long first, long long last) {
    return last >= first ? static_cast<std::size_t>(last - first + 1) : 0;
}

// The yearly production of the curve c in the count years from first, into
// out.
void yearly_production(const WellCurve& c, long long first, std::size_t count, double* out);

// Room for the count rates of a curve made now, at the end of the field's
// book (in a block of the resource's free ones, or a new one): where to write
// them (out), and the block and position a run keeps.
struct RatesPlace {
    std::uint32_t block = 0;
    std::size_t at = 0;
    double* out = nullptr;
};
RatesPlace start_well_rates(WellRateBook& book, std::size_t count, FieldScratch& scratch);

// Gives the room of the last start_well_rates back when no run keeps it.
inline void give_back_well_rates(WellRateBook& book, const RatesPlace& place) {
    book.blocks.back().resize(place.at);
}

// The run's curve keeps the count rates at place, the first of the calendar
// year first (not where count, the place or the year would not fit the run's
// fields: far beyond any life or calendar).
inline void keep_well_rates(WellRun& run, const RatesPlace& place, long long first,
                            std::size_t count) {
    if (count > std::numeric_limits<std::uint32_t>::max() ||
        place.at > std::numeric_limits<std::uint32_t>::max() ||
        first < std::numeric_limits<std::int32_t>::min() ||
        first > std::numeric_limits<std::int32_t>::max())
        return;
    run.rates_block = place.block;
    run.rates_at = static_cast<std::uint32_t>(place.at);
    run.rates_year = static_cast<std::int32_t>(first);
    run.rates_count = static_cast<std::uint32_t>(count);
}

// The yearly production of the run's well in the calendar years first ..
// last (first <= last) as it was kept with its curve; nullptr when it was not
// kept for all these years or the curve is no longer current.
inline const double* kept_rates(const FieldYear& year, const Field& field, const WellRun& run,
                                long long first, long long last) {
    // counted from the first rate kept; a year before it wraps round to a
    // number far beyond any count
    const auto from = static_cast<std::uint64_t>(first - run.rates_year);
    const auto to = static_cast<std::uint64_t>(last - run.rates_year);
    if (from > to || to >= run.rates_count || !year.curve_is_current(run))
        return nullptr;
    const WellRateBook& book = field.well_rates;
    return book.blocks[run.rates_block - book.first_block].data() + run.rates_at + from;
}

// The rate of the run's well in this year: curve_rate(curve, start_time), as
// it was kept or worked out anew.
inline double rate_this_year(const FieldYear& year, const Field& field, WellRun& run) {
    const double* kept = kept_rates(year, field, run, year.calendar_year, year.calendar_year);
    return kept != nullptr ? *kept : curve_rate(year.curve_of(run), year.start_time);
}

// When the field's book has started a block since the last time: forgets
// the rates of the years before year and those of runs no longer online
// (nothing reads them again), and frees the blocks no run reads (to the
// resource's free blocks, a few, or the memory).
void drop_past_well_rates(Field& field, long long year, FieldScratch& scratch);
// All of them, for a field that is finished.
void release_well_rates(Field& field, FieldScratch& scratch);

// Adds (or subtracts) production[k] to projection[first + k], times times
// over, exactly as that many add_to_projection (subtract_from_projection)
// calls one after the other would: the entries are independent, and each
// gets its additions in the same order.
template <bool subtract>
void book_repeated(std::vector<double>& projection, long long first,
                   std::span<const double> production, std::size_t times) {
    const auto count = static_cast<long long>(production.size());
    if (count == 0 || times == 0)
        return;
    const long long skip = first < 0 ? -first : 0;  // entries before index 0 are dropped
    if (skip >= count)
        return;
    extend_projection(projection, first + count - 1);
    double* entry = projection.data() + (first + skip);
    const double* amount = production.data() + skip;
    const auto n = static_cast<std::size_t>(count - skip);
    for (std::size_t i = 0; i < times; ++i) {
        for (std::size_t k = 0; k < n; ++k) {
            if constexpr (subtract)
                entry[k] -= amount[k];
            else
                entry[k] += amount[k];
        }
    }
}

// Extend the projections so that a well ending in year life_end fits.
void extend_field_projection(Field& field, double life_end);
void extend_resource_projection(std::vector<double>& resource_projection, double life_end,
                                int base_year);

// A well that ends in year life_end may be added only when neither its life
// nor the projections it extends pass the bounds; false with the reason when
// they would.
bool fits_the_bounds(const FieldYear& year, const Field& field,
                     const std::vector<double>& resource_projection, double life_end,
                     std::string& stop_reason);

}  // namespace depletion
