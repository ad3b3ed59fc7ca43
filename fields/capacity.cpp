#include "fields/capacity.h"

#include <cstddef>

#include "common/projection.h"
#include "fields/field_projection.h"

namespace depletion {

namespace {

// The higher of v and peak as the test takes it: v only when it is higher (a
// value that is not a number never is).
inline double higher(double v, double peak) {
    return v > peak ? v : peak;
}

// The highest of peak and sum(0) .. sum(count - 1), in four maxima side by
// side that are then put together: one chain of maxima would wait on each
// other. A maximum is exact, so the order gives the same value (a zero's sign
// aside, which no comparison sees).
template <class Sum>
double highest(double peak, std::size_t count, const Sum& sum) {
    double p0 = peak;
    double p1 = peak;
    double p2 = peak;
    double p3 = peak;
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        p0 = higher(sum(k), p0);
        p1 = higher(sum(k + 1), p1);
        p2 = higher(sum(k + 2), p2);
        p3 = higher(sum(k + 3), p3);
    }
    for (; k < count; ++k)
        p0 = higher(sum(k), p0);
    return higher(p3, higher(p2, higher(p1, p0)));
}

}  // namespace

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
        const double* well = production.data();
        if (with_field)
            peak = highest(peak, production.size(),
                           [&](std::size_t k) { return resource[k] + own[k] + well[k]; });
        else
            peak = highest(peak, production.size(),
                           [&](std::size_t k) { return resource[k] + well[k]; });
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
