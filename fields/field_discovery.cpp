#include "fields/field_discovery.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace depletion {

namespace {

// Share of the resource in the fields up to the fraction x of their number:
// F(x) = R (1 - e^(-k x^2)) / (1 - e^(-k)), k = sizeshape.
double field_size_law(double resourceURR, double sizeshape, double x) {
    return resourceURR * (1.0 - std::exp(-sizeshape * std::pow(x, 2))) /
           (1.0 - std::exp(-sizeshape));
}

}  // namespace

void discover_field(FieldResource& res, double number, int step,
                    const std::vector<Disruption>& disruptions, std::ostream& messages) {
    const double N = res.numberfields;  // N and k as in docs/model.md
    const double k = res.sizeshape;
    Field& field = res.fields.emplace_back();
    field.fieldURR = field_size_law(res.resourceURR, k, number / N) -
                     field_size_law(res.resourceURR, k, (number - 1) / N);
    field.discovery_year = step - 1;
    field.last_projected_year = field.discovery_year;

    // wells in proportion to the field's share of the resource, but never
    // fewer than its size over the largest allowed well
    const double share = std::ceil(field.fieldURR / res.resourceURR * res.totalwells);
    if (field.fieldURR / res.maxwellURR < share) {
        field.maxwells = share;
    } else {
        messages << "I have had to change the number of wells by, " << share << " "
                 << std::ceil(field.fieldURR / res.maxwellURR)
                 << " Maximwells too low or numberwells too low" << std::endl;
        field.maxwells = std::ceil(field.fieldURR / res.maxwellURR);
    }
    field.drilling_pace = (field.maxwells - 1.0) / res.wellsscale;
    field.drilling_pace_before = field.drilling_pace;

    // A field found during a disruption starts disrupted. When several are
    // in force (an overlapping schedule) the last of them counts, as when a
    // field sees several disruptions start in one year.
    const double year = step - 1;
    for (std::size_t i = 1; i <= disruptions.size(); ++i) {
        const Disruption& d = disruptions[i - 1];
        if (d.disrstart <= year && year < d.disrend) {
            field.disrupted = true;
            field.wells_at_disruption_start = field.wells_target;
            field.disruption_index = static_cast<double>(i);
        }
    }
}

void advance_discovery_level(FieldResource& res, double year_production, double discovery_growth) {
    const double N = res.numberfields;
    const double depletion_rate = year_production / res.resourceURR;
    // The level starts at the share of the resource produced in the first
    // producing year. That share passes 1 when a well yields more than its
    // size in its first year (a ramp-up that outruns the plateau, as with a
    // peakfraction far above 8 x rampup): the level then starts at 1.
    if (res.discovery_level == 0.0)
        res.discovery_level = std::min(depletion_rate, 1.0);
    res.fields_known_before = res.fields_found;
    if (res.discovery_level == 0.0)
        return;
    const double growth = std::sqrt(1.0 + depletion_rate / std::pow(res.discovery_level / N, 2));
    // the discovery growth is left out while the field found last is disrupted
    const bool last_disrupted = !res.fields.empty() && res.fields.back().disrupted;
    if (!last_disrupted && !res.all_found) {
        const double whole = std::ceil((growth + discovery_growth) * res.discovery_level);
        const double known = std::min(whole, N);
        if (res.fields_found <= known) {
            res.fields_found = known;
            res.discovery_level = (growth + discovery_growth) * res.discovery_level;
        }
    } else if (!res.all_found) {
        res.fields_found = std::min(std::ceil(growth * res.discovery_level), N);
        res.discovery_level = growth * res.discovery_level;
    }
}

}  // namespace depletion
