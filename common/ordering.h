#pragma once
// Every selection in the models sorts with a stable sort, ascending by a
// numeric key, a not-a-number key before every number. That is a strict weak
// order (a plain `<` on shares is not when a share is 0/0), and the stable
// order fixes which of several equal candidates is taken first.

#include <algorithm>
#include <cmath>
#include <vector>

namespace depletion {

// true when key a sorts strictly before key b
inline bool sorts_before(double a, double b) {
    const bool a_is_nan = std::isnan(a);
    const bool b_is_nan = std::isnan(b);
    if (a_is_nan || b_is_nan)
        return a_is_nan && !b_is_nan;
    return a < b;
}

template <class T, class Key>
void stable_sort_by(std::vector<T>& items, Key key) {
    std::stable_sort(items.begin(), items.end(),
                     [&key](const T& a, const T& b) { return sorts_before(key(a), key(b)); });
}

}  // namespace depletion
