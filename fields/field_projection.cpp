#include "fields/field_projection.h"

#include <algorithm>
#include <cstdint>

namespace depletion {

namespace {

// the least limit of a field's well_rates: a few lives of a few wells
constexpr std::size_t kMinWellRatesLimit = 256;

}  // namespace

void append_yearly_production(const WellCurve& c, long long first, long long last,
                              std::vector<double>& production) {
    if (last < first)
        return;
    const std::size_t at = production.size();
    const auto count = static_cast<std::size_t>(last - first + 1);
    production.resize(at + count);
    double* const out = production.data() + at;
    // curve_rate(c, y) is the cumulative production at y + 0.5 less that at
    // y - 0.5; the end of one year is the start of the next (the same
    // half-integer, exactly), so each cumulative value is worked out once
    // and every rate has the bits of curve_rate.
    double before = curve_cumulative(c, static_cast<double>(first) - 0.5);
    for (std::size_t k = 0; k < count; ++k) {
        const double y = static_cast<double>(first + static_cast<long long>(k));
        const double after = curve_cumulative(c, y + 0.5);
        out[k] = after - before;
        before = after;
    }
}

void drop_past_well_rates(Field& field, long long year) {
    if (field.well_rates.size() <= field.well_rates_limit)
        return;
    // The rates are kept in the order the curves were made, so the runs that
    // ended are mostly at the front: everything before the first rate still
    // to be read goes, in place, and every run's rates move down by as much.
    std::size_t cut = field.well_rates.size();
    for (WellRun& run : field.wells_online.runs) {
        const long long skip = year - run.rates_year;
        if (run.rates_count == 0 || skip >= static_cast<long long>(run.rates_count)) {
            run.rates_count = 0;
            continue;
        }
        if (skip > 0) {
            run.rates_at += static_cast<std::size_t>(skip);
            run.rates_year = year;
            run.rates_count -= static_cast<std::uint32_t>(skip);
        }
        cut = std::min(cut, run.rates_at);
    }
    for (WellRun& run : field.wells_online.runs)
        run.rates_at -= run.rates_count > 0 ? cut : 0;
    for (WellRun& run : field.wells_shut_in.runs)
        run.rates_count = 0;  // nothing reads them again: a reopened well gets a new curve
    field.well_rates.erase(field.well_rates.begin(),
                           field.well_rates.begin() + static_cast<std::ptrdiff_t>(cut));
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
