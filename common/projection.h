#pragma once
// Projections are lists of future yearly production indexed from a base
// year. Reads outside the list give 0; writes past the end first extend the
// list with zeros; writes before index 0 are dropped. This keeps every index
// the models compute safe, also in the corner cases (long pauses without new
// wells, fractional start years) where a list can be one entry short.

#include <cstddef>
#include <vector>

namespace depletion {

inline double projection_at(const std::vector<double>& projection, long long index) {
    if (index < 0 || static_cast<unsigned long long>(index) >= projection.size())
        return 0.0;
    return projection[static_cast<std::size_t>(index)];
}

inline void extend_projection(std::vector<double>& projection, long long index) {
    if (index >= 0 && static_cast<unsigned long long>(index) >= projection.size())
        projection.resize(static_cast<std::size_t>(index) + 1, 0.0);
}

inline void set_projection(std::vector<double>& projection, long long index, double value) {
    if (index < 0)
        return;
    extend_projection(projection, index);
    projection[static_cast<std::size_t>(index)] = value;
}

inline void add_to_projection(std::vector<double>& projection, long long index, double value) {
    if (index < 0)
        return;
    extend_projection(projection, index);
    projection[static_cast<std::size_t>(index)] += value;
}

inline void subtract_from_projection(std::vector<double>& projection, long long index,
                                     double value) {
    if (index < 0)
        return;
    extend_projection(projection, index);
    projection[static_cast<std::size_t>(index)] -= value;
}

}  // namespace depletion
