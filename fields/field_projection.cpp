#include "fields/field_projection.h"

namespace depletion {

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
