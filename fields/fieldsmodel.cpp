#include "fields/fieldsmodel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iostream>

namespace depletion {

namespace {

// Share of the resource in the fields up to the fraction x of their number.
double sizelaw(double resourceURR, double k, double x) {
    return resourceURR * (1.0 - std::exp(-k * std::pow(x, 2))) / (1.0 - std::exp(-k));
}

void discoverfield(FieldResource& res, double j, int step,
                   const std::vector<Disruption>& disruptions, std::ostream& messages) {
    const double N = res.numberfields;
    const double k = res.sizeshape;
    Field& field = res.fields.emplace_back();
    field.fieldURR = sizelaw(res.resourceURR, k, j / N) - sizelaw(res.resourceURR, k, (j - 1) / N);
    field.discyear = step - 1;
    field.lastprojyear = field.discyear;

    // wells in proportion to the field's share of the resource, but never
    // fewer than its size over the largest allowed well
    const double w = std::ceil(field.fieldURR / res.resourceURR * res.totalwells);
    if (field.fieldURR / res.maxwellURR < w) {
        field.maxwells = w;
    } else {
        messages << "I have had to change the number of wells by, " << w << " "
                 << std::ceil(field.fieldURR / res.maxwellURR)
                 << " Maximwells too low or numberwells too low" << std::endl;
        field.maxwells = std::ceil(field.fieldURR / res.maxwellURR);
    }
    field.newscale = (field.maxwells - 1.0) / res.wellsscale;
    field.oldscale = field.newscale;

    // A field found during a disruption starts disrupted. When several are
    // in force (an overlapping schedule) the last of them counts, as when a
    // field sees several disruptions start in one year.
    const double year = step - 1;
    field.disrupted = 0;
    field.undisrupted = 1;
    field.wellsatdisr = 1.0;
    field.disrindex = 0.0;
    for (std::size_t i = 1; i <= disruptions.size(); ++i) {
        const Disruption& d = disruptions[i - 1];
        if (d.disrstart <= year && year < d.disrend) {
            field.disrupted = 1;
            field.undisrupted = 0;
            field.wellsatdisr = field.wellstarget;
            field.disrindex = static_cast<double>(i);
        }
    }
}

// A bound was hit: the step goes no further and the resource ends.
void stop(FieldResource& res, const char* reason) {
    res.stopreason = reason;
    res.producing = false;
    res.yearprod = 0.0;
}

}  // namespace

void step_field_resource(FieldResource& res, int step, int timedelay, double shutoffpercent,
                         const std::vector<Disruption>& disruptions, double wellgrowth,
                         double discgrowth, std::ostream& messages) {
    const double N = res.numberfields;

    // 1. a changed well scale applies to every field known before this step
    if (res.rescale) {
        for (std::size_t i = 0; i < res.fields.size() && static_cast<double>(i) < res.fieldsbefore;
             ++i) {
            Field& field = res.fields[i];
            field.oldscale = field.newscale;
            field.newscale = (field.maxwells - 1.0) / res.wellsscale;
        }
    }

    // 2. the fields found since the last step
    if (res.fieldsfound > kMaxFields) {
        stop(res, "more than 100000 fields found in one resource");
        return;
    }
    // Counted in doubles: a field count that is not a number finds nothing,
    // and one that is not finite meets the bound on the number of fields.
    for (double j = std::trunc(res.fieldsbefore) + 1; j <= res.fieldsfound; j += 1) {
        if (static_cast<double>(res.fields.size()) >= kMaxFields) {
            stop(res, "more than 100000 fields found in one resource");
            return;
        }
        discoverfield(res, j, step, disruptions, messages);
    }

    // 3. step every active field in order of discovery; they share resourceproj
    FieldStepInputs in;
    in.timedelay = timedelay;
    in.resstart = res.resstart;
    in.declinefraction = res.declinefraction;
    in.peakfraction = res.peakfraction;
    in.shutoffpercent = shutoffpercent;
    in.rampup = res.rampup;
    in.capacity = res.capacity;
    in.URRexponent = res.URRexponent;
    in.wellgrowth = wellgrowth;
    in.maxwellURR = res.maxwellURR;
    in.rescale = res.rescale;

    // wells drilled in the whole resource, for the bound on their number
    double drilled = 0.0;
    for (const Field& field : res.fields)
        drilled += field.drilled;

    double yearprod = 0.0;
    bool noactive = true;
    for (std::size_t j = 0; j < res.fields.size() && static_cast<double>(j + 1) <= res.fieldsfound;
         ++j) {
        Field& field = res.fields[j];
        if (field.active == 0)
            continue;
        const int fieldyear = step - field.discyear - timedelay;
        // A field produces timedelay years after it is found; until then it
        // waits, and a waiting field keeps the resource going.
        if (fieldyear >= 1) {
            in.drilledelsewhere = drilled - field.drilled;
            if (const char* reason = step_field(field, res.resourceproj, fieldyear, in, disruptions,
                                                res.scratch, messages)) {
                stop(res, reason);
                return;
            }
            drilled = in.drilledelsewhere + field.drilled;
            yearprod += field.prodthisyear;
        }
        noactive = false;
    }

    // 4. production
    res.resourceprod.push_back(yearprod);
    res.cumulative += yearprod;

    // 5. discovery level, moved on by the year's depletion rate
    const double f = yearprod / res.resourceURR;
    if (res.discovery == 0.0)
        res.discovery = std::min(f, 1.0);
    res.fieldsbefore = res.fieldsfound;
    if (res.discovery != 0.0) {
        const double s = std::sqrt(1.0 + f / std::pow(res.discovery / N, 2));
        const bool lastdisrupted = !res.fields.empty() && res.fields.back().disrupted != 0;
        if (!lastdisrupted && !res.alldiscovered) {
            const double y = std::ceil((s + discgrowth) * res.discovery);
            const double m = std::min(y, N);
            if (res.fieldsfound <= m) {
                res.fieldsfound = m;
                res.discovery = (s + discgrowth) * res.discovery;
            }
        } else if (!res.alldiscovered) {
            res.fieldsfound = std::min(std::ceil(s * res.discovery), N);
            res.discovery = s * res.discovery;
        }
    }

    // 6. end of the resource
    res.producing = true;
    if (noactive && res.fieldsfound == N && yearprod == 0.0)
        res.producing = false;
    if (noactive && res.fieldsfound != N) {
        // every known field is finished: the rest are found at once
        res.fieldsfound = N;
        res.alldiscovered = true;
    }
    if (res.endyear != -1.0 && step >= res.endyear) {
        res.producing = false;
        messages << step << " " << res.endyear << " " << res.resourceprod.size() << std::endl;
        const long long from = static_cast<long long>(step) - res.resstart - timedelay;
        for (std::size_t i = from > 0 ? static_cast<std::size_t>(from) : 0;
             i < res.resourceprod.size(); ++i)
            res.resourceprod[i] = 0.0;
    }
    res.yearprod = yearprod;
}

}  // namespace depletion
