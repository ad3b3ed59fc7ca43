#pragma once
// Discovery in a field resource: the fields found one after another, sized by
// the field-size law, and the discovery level that decides how many are known.

#include <ostream>
#include <vector>

#include "common/disruption.h"
#include "fields/field_resource.h"

namespace depletion {

// Adds field number `number` (1-based, in order of discovery), found in
// year step - 1.
void discover_field(FieldResource& res, double number, int step,
                    const std::vector<Disruption>& disruptions, std::ostream& messages);

// Moves the discovery level on by the depletion rate of the year's production
// and sets the fields known from the next step on.
void advance_discovery_level(FieldResource& res, double year_production, double discovery_growth);

}  // namespace depletion
