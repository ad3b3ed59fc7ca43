#pragma once
// Placing a mine's output into the projection of its resource: the capacity
// trial every opening and upgrade goes through, and the extension of the
// projection to the end of a mine's life.

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "common/projection.h"
#include "mines/mine_resource.h"

namespace depletion {

// The last index of a range of projection indices whose given end may be a
// fraction (the range ends at its whole part) or not finite (the range then
// stops at the end of the projection, as nothing lies beyond it).
inline double range_end(double last, const std::vector<double>& projection) {
    if (std::isfinite(last))
        return std::trunc(last);
    if (std::isnan(last))
        return last;
    return static_cast<double>(projection.size()) - 1;
}

// Places a planned change into the projection: value_at(i) at every index i
// from first to last. Under a capacity the change is first tried: the
// highest value the projection would then hold must stay within it. A
// refused change (false) leaves trial_peak where the trial took it.
template <class ValueAt>
bool place_change(MineResource& m, long long first, double last, ValueAt value_at) {
    const double end = range_end(last, m.projection);
    if (m.capacity != -1.0) {
        for (long long i = first; static_cast<double>(i) <= end; ++i)
            m.trial_peak = std::max(m.trial_peak, value_at(i));
        if (!(m.capacity >= m.trial_peak))
            return false;
        m.committed_peak = m.trial_peak;
    }
    for (long long i = first; static_cast<double>(i) <= end; ++i)
        set_projection(m.projection, i, value_at(i));
    return true;
}

template <class T>
std::string to_text(const T& value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// Before a mine whose life ends in production year life_end is placed, the
// projection is made to cover every year up to it. A life ending more than
// kMaxMineYears past the base year is not placed: the resource records its
// stop_reason (false) and the projection stays as it is.
inline bool cover_mine_life(MineResource& m, double life_end, int base_year) {
    if (life_end > m.last_projected_year && std::isfinite(life_end)) {
        if (life_end - base_year > kMaxMineYears) {
            m.stop_reason = "a mine's life would run to the year " + to_text(life_end) +
                            ", more than " + to_text(kMaxMineYears) + " years past the base year " +
                            to_text(base_year);
            return false;
        }
        const double years = std::trunc(life_end) - m.last_projected_year;
        m.projection.resize(m.projection.size() + static_cast<std::size_t>(years), 0.0);
        m.last_projected_year = static_cast<int>(std::trunc(life_end));
    }
    return true;
}

}  // namespace depletion
