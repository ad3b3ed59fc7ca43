#include "fields/capacity.h"

#include <cstddef>

#include "common/projection.h"
#include "fields/field_projection.h"

namespace depletion {

bool passes_capacity_test(const FieldYear& year, Field& field,
                          std::vector<double>& resource_projection,
                          std::span<const double> production, bool with_field) {
    const long long resource_first = year.resource_index(year.calendar_year);
    const long long field_first = year.field_index(year.calendar_year);
    const auto count = static_cast<long long>(production.size());
    double peak = field.peak_trial;
    if (resource_first >= 0 &&
        resource_first + count <= static_cast<long long>(resource_projection.size()) &&
        field_first >= 0 &&
        field_first + count <= static_cast<long long>(field.projection.size())) {
        // both projections cover the well's life: read them directly (the
        // checks above make both starts valid indexes, also where size_t
        // is narrower than long long)
        const double* resource =
            resource_projection.data() + static_cast<std::size_t>(resource_first);
        const double* own = field.projection.data() + static_cast<std::size_t>(field_first);
        for (std::size_t k = 0; k < production.size(); ++k) {
            const double v =
                with_field ? resource[k] + own[k] + production[k] : resource[k] + production[k];
            if (v > peak)
                peak = v;
        }
    } else {
        for (std::size_t k = 0; k < production.size(); ++k) {
            const long long offset = static_cast<long long>(k);
            const double v =
                with_field
                    ? projection_at(resource_projection, resource_first + offset) +
                          projection_at(field.projection, field_first + offset) + production[k]
                    : projection_at(resource_projection, resource_first + offset) + production[k];
            if (v > peak)
                peak = v;
        }
    }
    field.peak_trial = peak;
    if (field.peak_trial <= year.in.capacity) {
        field.peak_committed = field.peak_trial;
        book_repeated<false>(field.projection, field_first, production, 1);
        book_repeated<false>(resource_projection, resource_first, production, 1);
        return true;
    }
    field.peak_trial = field.peak_committed;
    return false;
}

}  // namespace depletion
