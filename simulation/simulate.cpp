#include "simulation/simulate.h"

#include <cstddef>
#include <iostream>

#include "simulation/demand.h"
#include "simulation/disruptions.h"
#include "simulation/resourceslots.h"

namespace depletion {

namespace {

// A scheduled replacement of kDD is looked for in every resource's turn;
// the new value first acts in the next step's demand.
void applychanger(demandstate& d, const modelparams& p, double simyear) {
    if (!p.changers.empty() && p.changers.front().changeyear == simyear)
        d.kDD = p.changers.front().newkDD;
}

}  // namespace

std::vector<returningdata> simulate(const std::vector<reservwelldata>& fields,
                                    const std::vector<reservdata>& mines, const modelparams& p,
                                    const fieldstepper& fieldstep, const minestepper& minestep) {
    std::vector<returningdata> results;
    double firstyear = 0.0;
    if (!earlieststart(fields, mines, firstyear))
        return results;

    std::vector<fieldslot> fs;
    fs.reserve(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        fs.push_back(setupfield(fields[i], p));
        checkdisruptions(static_cast<int>(i + 1), fields[i].disruptions);
    }
    std::vector<mineslot> ms;
    ms.reserve(mines.size());
    for (std::size_t i = 0; i < mines.size(); ++i) {
        ms.push_back(setupmine(mines[i], p));
        checkdisruptions(static_cast<int>(i + 1), mines[i].disruptions);
    }

    demandstate d;
    demandstart(d, p, firstyear);

    bool keepgoing = true;
    for (int yearcount = 1; keepgoing; ++yearcount) {
        const double simyear = firstyear + yearcount - 1;
        keepgoing = false;
        stepdemand(d, p, firstyear + yearcount);
        cleartotals(d);
        formsignals(d, p);

        const int step = static_cast<int>(firstyear + yearcount);
        for (std::size_t i = 0; i < fs.size(); ++i) {
            fieldslot& f = fs[i];
            wellpainfulfields& s = f.state;
            const reservwelldata& row = fields[i];
            s.rescale = false;
            if (f.haschange && row.changes.front().changeyear == simyear) {
                s.wellsscale = row.changes.front().changevalue;
                s.capacity = row.changes.front().changelimit;
                s.rescale = true;
            }
            applychanger(d, p, simyear);
            const int S = s.resstart + p.timedelay;
            if (S > simyear)
                keepgoing = true;
            if (simyear >= S && s.producing) {
                keepgoing = true;
                const resourcesignals sig = signalsfor(d, f.fuel, false);
                fieldstep(s, step, p.timedelay, p.shutoffpercent, row.disruptions,
                          p.k2 * sig.growthsignal * f.typefactor,
                          p.k4 * sig.discsignal * f.typefactor);
                f.yearprod = s.yearprod;
            } else if (simyear < S) {
                f.yearprod = 0.0;
            } else {
                f.yearprod = storedproduction(s.resourceprod, simyear, S);
            }
            addsupply(d, f.fuel, f.yearprod, false);
        }

        for (std::size_t i = 0; i < ms.size(); ++i) {
            mineslot& r = ms[i];
            painful& m = r.state;
            const reservdata& row = mines[i];
            m.discratechanged = false;
            if (r.haschange && row.changes.front().changeyear == simyear) {
                m.discrateold = m.discrate;
                m.discrate = row.changes.front().changevalue;
                m.capacity = row.changes.front().changelimit;
                m.discratechanged = true;
            }
            applychanger(d, p, simyear);
            const double S = r.minestart + p.timedelay;
            if (S > simyear)
                keepgoing = true;
            if (simyear >= S && m.active) {
                keepgoing = true;
                const resourcesignals sig = signalsfor(d, r.fuel, true);
                mineinputs in;
                in.timedelay = p.timedelay;
                in.baseyear = static_cast<int>(r.minestart);
                in.mineyear = firstyear + yearcount - r.minestart - p.timedelay;
                in.upgraderate = p.k5;
                in.upgradesignal = r.typefactor * sig.upgradeexcess;
                in.reservegrowth = p.k3 * sig.growthsignal * r.typefactor;
                minestep(m, in, row.disruptions);
                r.yearprod = m.prodthisyear;
            } else if (simyear < S) {
                r.yearprod = 0.0;
            } else {
                r.yearprod = storedproduction(m.resourceproj, simyear, S);
            }
            addsupply(d, r.fuel, r.yearprod, true);
        }

        recycle(d, p, simyear);
        d.supplyhistory.push_back(d.totalsupply);
        formshortfalls(d, p, yearcount);
        std::cout << simyear << '\n';
    }

    results.reserve(fs.size() + ms.size() + 5);
    for (std::size_t i = 0; i < fs.size(); ++i)
        results.push_back(fieldseries(fields[i], fs[i], p.timedelay));
    for (std::size_t i = 0; i < ms.size(); ++i)
        results.push_back(mineseries(mines[i], ms[i], p.timedelay));
    appenddemandseries(results, d, p);
    return results;
}

}  // namespace depletion
