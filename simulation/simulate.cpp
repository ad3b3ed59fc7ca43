#include "simulation/simulate.h"

#include <cmath>
#include <cstddef>
#include <iostream>
#include <sstream>
#include <string>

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

// A start year is usable when every year the run derives from it, with
// timedelay counted up to twice, stays within kmaxyear (NaN does not).
bool usablestart(double startyear, int timedelay) {
    const double last = startyear + 2.0 * timedelay;
    return std::fabs(startyear) <= kmaxyear && std::fabs(last) <= kmaxyear;
}

// The stops of one run, printed on standard error as they happen and kept
// for the caller.
struct stoplog {
    std::string* keep = nullptr;
    bool any = false;

    void report(const std::string& key, const std::string& cause, const std::string& when) {
        std::cout.flush();
        std::string line = "depletion: " + key + ": " + cause + "; " + when;
        std::cerr << line << '\n';
        std::cerr.flush();
        if (keep != nullptr) {
            *keep += line;
            *keep += '\n';
        }
        any = true;
    }
};

template <class T>
std::string str(const T& value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string aftertheyear(double simyear) {
    return "stopped after the year " + str(simyear);
}

// Counts the consecutive active steps in which a resource produced nothing.
void countidle(int& idle, double yearprod) {
    idle = yearprod == 0.0 ? idle + 1 : 0;
}

// What a resource did before it was stopped; a capacity that lies below what
// one well or mine needs turns every opening down, so it is named.
std::string idlenote(int idle, double capacity, const char* what) {
    std::string note = "nothing produced in its last " + str(idle) + " years";
    if (capacity != -1.0)
        note += "; is its capacity " + str(capacity) + " below what one " + what + " needs?";
    return note;
}

// A model's own reason, and what the resource did before when it has long
// been idle (a few idle years at its start are nothing unusual).
constexpr int kidlenoteyears = 100;
std::string modelcause(const std::string& reason, int idle, double capacity, const char* what) {
    if (idle < kidlenoteyears)
        return reason;
    return reason + " (" + idlenote(idle, capacity, what) + ")";
}

// Why a resource still keeps the loop going once the loop has run
// kmaxsimyears steps.
std::string stillgoing(double S, double simyear, int idle, double capacity, const char* what) {
    if (S > simyear)
        return "starts in the year " + str(S) + ", more than " + str(kmaxsimyears) +
               " years after the first year";
    return modelcause("still active after " + str(kmaxsimyears) + " simulated years", idle,
                      capacity, what);
}

}  // namespace

std::vector<returningdata> simulate(const std::vector<reservwelldata>& fields,
                                    const std::vector<reservdata>& mines, const modelparams& p,
                                    const fieldstepper& fieldstep, const minestepper& minestep,
                                    std::string* stopped) {
    std::vector<returningdata> results;
    stoplog stops;
    stops.keep = stopped;
    double firstyear = 0.0;
    if (!earlieststart(fields, mines, firstyear))
        return results;
    // Years are ints in the models: a start year that is no year stops the
    // run before anything is set up (the first such resource is named).
    const auto checkstart = [&](const std::string& key, double startyear) {
        if (!stops.any && !usablestart(startyear, p.timedelay))
            stops.report(key,
                         "its start year " + str(startyear) + " (with timedelay " +
                             str(p.timedelay) + ") lies beyond the years a run can step",
                         "nothing simulated");
    };
    for (const reservwelldata& row : fields)
        checkstart(row.key, row.startyear);
    for (const reservdata& row : mines)
        checkstart(row.key, row.startyear);
    if (stops.any)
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

    std::vector<int> fieldidlesteps(fs.size(), 0);
    std::vector<int> mineidlesteps(ms.size(), 0);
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
                countidle(fieldidlesteps[i], f.yearprod);
                if (!s.stopreason.empty())
                    stops.report(row.key,
                                 modelcause(s.stopreason, fieldidlesteps[i], s.capacity, "well"),
                                 aftertheyear(simyear));
                else if (fieldidlesteps[i] >= kmaxidleyears)
                    stops.report(row.key, idlenote(fieldidlesteps[i], s.capacity, "well"),
                                 aftertheyear(simyear));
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
                countidle(mineidlesteps[i], r.yearprod);
                if (!m.stopreason.empty())
                    stops.report(row.key,
                                 modelcause(m.stopreason, mineidlesteps[i], m.capacity, "mine"),
                                 aftertheyear(simyear));
                else if (mineidlesteps[i] >= kmaxidleyears)
                    stops.report(row.key, idlenote(mineidlesteps[i], m.capacity, "mine"),
                                 aftertheyear(simyear));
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

        if (keepgoing && !stops.any && yearcount >= kmaxsimyears) {
            // Name the first resource that keeps the loop going.
            bool named = false;
            for (std::size_t i = 0; i < fs.size() && !named; ++i) {
                const wellpainfulfields& s = fs[i].state;
                const double S = s.resstart + p.timedelay;
                if (S > simyear || s.producing) {
                    stops.report(fields[i].key,
                                 stillgoing(S, simyear, fieldidlesteps[i], s.capacity, "well"),
                                 aftertheyear(simyear));
                    named = true;
                }
            }
            for (std::size_t i = 0; i < ms.size() && !named; ++i) {
                const double S = ms[i].minestart + p.timedelay;
                if (S > simyear || ms[i].state.active) {
                    stops.report(
                        mines[i].key,
                        stillgoing(S, simyear, mineidlesteps[i], ms[i].state.capacity, "mine"),
                        aftertheyear(simyear));
                    named = true;
                }
            }
        }
        if (stops.any)
            break;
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
