#include "fields/field_projection.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace depletion {

namespace {

// the least limit of a field's well_rates: a few lives of a few wells
constexpr std::size_t kMinWellRatesLimit = 256;

}  // namespace

void yearly_production(const WellCurve& c, long long first, long long last,
                       std::vector<double>& production, double factor, bool scaled) {
    const std::size_t count = last >= first ? static_cast<std::size_t>(last - first + 1) : 0;
    production.resize(count);
    if (count == 0)
        return;
    // curve_rate(c, y) is the cumulative production at y + 0.5 less that at
    // y - 0.5; the end of one year is the start of the next (the same
    // half-integer, exactly), so each cumulative value is worked out once
    // and every rate has the bits of curve_rate.
    double before = curve_cumulative(c, static_cast<double>(first) - 0.5);
    for (std::size_t k = 0; k < count; ++k) {
        const double y = static_cast<double>(first + static_cast<long long>(k));
        const double after = curve_cumulative(c, y + 0.5);
        const double rate = after - before;
        production[k] = scaled ? factor * rate : rate;
        before = after;
    }
}

void keep_well_rates(Field& field, WellRun& run, long long first,
                     const std::vector<double>& production) {
    // a life is bounded far below this (kMaxWellYears)
    if (production.size() > std::numeric_limits<std::uint32_t>::max())
        return;
    run.rates_at = field.well_rates.size();
    run.rates_year = first;
    run.rates_count = static_cast<std::uint32_t>(production.size());
    field.well_rates.insert(field.well_rates.end(), production.begin(), production.end());
}

void drop_past_well_rates(Field& field, long long year) {
    if (field.well_rates.size() <= field.well_rates_limit)
        return;
    // Runs split from one run share its rates; each keeps a copy here.
    std::vector<double> kept;
    for (WellRun& run : field.wells_online.runs) {
        const long long skip = year - run.rates_year;
        if (run.rates_count == 0 || skip >= static_cast<long long>(run.rates_count)) {
            run.rates_count = 0;
            continue;
        }
        const std::size_t from = skip > 0 ? static_cast<std::size_t>(skip) : 0;
        const auto begin =
            field.well_rates.begin() + static_cast<std::ptrdiff_t>(run.rates_at + from);
        const auto end =
            field.well_rates.begin() + static_cast<std::ptrdiff_t>(run.rates_at + run.rates_count);
        run.rates_at = kept.size();
        run.rates_year += static_cast<long long>(from);
        run.rates_count -= static_cast<std::uint32_t>(from);
        kept.insert(kept.end(), begin, end);
    }
    for (WellRun& run : field.wells_shut_in.runs)
        run.rates_count = 0;
    field.well_rates = std::move(kept);
    field.well_rates_limit = std::max(kMinWellRatesLimit, 2 * field.well_rates.size());
}

void extend_field_projection(Field& field, double life_end) {
    if (field.last_projected_year < life_end) {
        const double first = std::trunc(field.last_projected_year) + 1.0;
        if (first <= life_end) {
            const auto count = static_cast<std::size_t>(life_end - first + 1.0);
            field.projection.resize(field.projection.size() + count, 0.0);
        }
        field.last_projected_year = life_end;
    }
}

void extend_resource_projection(std::vector<double>& resource_projection, double life_end,
                                int base_year) {
    const double last_index = life_end - base_year;
    if (static_cast<double>(resource_projection.size()) <= last_index + 1.0)
        resource_projection.resize(static_cast<std::size_t>(last_index + 2.0), 0.0);
}

bool fits_the_bounds(const FieldYear& year, const Field& field,
                     const std::vector<double>& resource_projection, double life_end,
                     std::string& stop_reason) {
    if (life_end > year.in.base_year + kMaxWellYears) {
        stop_reason = kLifeTooLong;
        return false;
    }
    const auto limit = static_cast<double>(kMaxProjection);
    if (field.last_projected_year < life_end) {
        const double first = std::trunc(field.last_projected_year) + 1.0;
        if (first <= life_end &&
            static_cast<double>(field.projection.size()) + (life_end - first + 1.0) > limit) {
            stop_reason = kProjectionTooLong;
            return false;
        }
    }
    const double last_index = life_end - year.in.base_year;
    if (static_cast<double>(resource_projection.size()) <= last_index + 1.0 &&
        last_index + 2.0 > limit) {
        stop_reason = kProjectionTooLong;
        return false;
    }
    return true;
}

}  // namespace depletion
