#pragma once
// The capacity test of a candidate well (docs/model.md, "The capacity test"):
// a new or reopened well is accepted only when the highest projected yearly
// production, with the well, stays within the resource's capacity.

#include <cstddef>
#include <span>
#include <vector>

#include "fields/field.h"
#include "fields/field_year.h"

namespace depletion {

// The test of a candidate well whose yearly production from this year on is
// production: the highest trial value over its life must stay within the
// capacity. The trial value of a year is the resource projection, plus the
// field's own projection when with_field, plus the well. An accepted well is
// booked into both projections.
bool passes_capacity_test(const FieldYear& year, Field& field,
                          std::vector<double>& resource_projection,
                          std::span<const double> production, bool with_field);

// Tests n identical candidate wells one after the other, handing each
// outcome on in order as accept(count) or reject(count). A rejection leaves
// the projections as they were and peak_trial back at peak_committed, so once
// two wells in a row have been turned down every later one meets the same
// state and is turned down too: those are handed on at once.
template <class Accept, class Reject>
void test_identical_wells(const FieldYear& year, Field& field,
                          std::vector<double>& resource_projection,
                          std::span<const double> production, bool with_field, std::size_t n,
                          Accept accept, Reject reject) {
    int rejected_in_a_row = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (rejected_in_a_row >= 2) {
            reject(n - i);
            return;
        }
        if (passes_capacity_test(year, field, resource_projection, production, with_field)) {
            accept(std::size_t{1});
            rejected_in_a_row = 0;
        } else {
            reject(std::size_t{1});
            ++rejected_in_a_row;
        }
    }
}

}  // namespace depletion
