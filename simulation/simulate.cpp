/*
 * Runs the resources year by year against one demand and builds the result series. After the start
 * years are checked and the slots set up, each pass of the loop moves demand on, forms signals,
 * lets each field and then each mine resource act on them and add its supply, and closes the year
 * with recycling and the shortfalls that drive the next pass. Slots, idle counters and table rows
 * share an index. The loop ends when no resource is waiting or active, or after a year in which a
 * stop was reported.
 */
#include "simulation/simulate.h"

#include <cmath>
#include <cstddef>
#include <ostream>
#include <sstream>
#include <string>

#include "simulation/demand.h"
#include "simulation/disruptions.h"
#include "simulation/resourceslots.h"

namespace depletion {

namespace {

// A scheduled replacement of kDD is looked for in every resource's turn;
// the new value first acts in the next step's demand.
void applychanger(DemandState& d, const ModelParameters& p, double simyear) {
    // The years are compared for exact equality and only the first entry is looked at. Repeating
    // this in each turn is harmless, since it assigns the same value again.
    if (!p.demand_changes.empty() && p.demand_changes.front().change_year == simyear)
        d.kDD = p.demand_changes.front().new_kDD;
}

// A start year is usable when every year the run derives from it, with
// timedelay counted up to twice, stays within kMaxYear (NaN does not).
bool usablestart(double startyear, int timedelay) {
    // The factor 2.0 makes this double arithmetic, so a huge timedelay cannot overflow an int.
    const double last = startyear + 2.0 * timedelay;
    return std::fabs(startyear) <= kMaxYear && std::fabs(last) <= kMaxYear;
}

// The stops of one run, printed on standard error as they happen and kept
// for the caller.
struct stoplog {
    // Held by reference, so the console has to outlive the log.
    const Console& console;
    std::string* keep = nullptr;
    bool any = false;

    void report(const std::string& key, const std::string& cause, const std::string& when) {
        // Pending normal output goes out first, so the stop line follows the years printed before
        // it when both streams share a terminal.
        console.out.flush();
        std::string line = "depletion: " + key + ": " + cause + "; " + when;
        console.err << line << '\n';
        console.err.flush();
        if (keep != nullptr) {
            *keep += line;
            *keep += '\n';
        }
        // Does not end the run by itself: simulate tests the flag after the start checks and at
        // the end of each year, so several resources can report in one year.
        any = true;
    }
};

template <class T>
std::string str(const T& value) {
    // Default stream formatting prints a whole year such as 1900 without decimals.
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string aftertheyear(double simyear) {
    return "stopped after the year " + str(simyear);
}

// Counts the consecutive active steps in which a resource produced nothing.
void countidle(int& idle, double yearprod) {
    // One step with nonzero production sets the count back to 0, so separate idle spells do not
    // add up.
    idle = yearprod == 0.0 ? idle + 1 : 0;
}

// What a resource did before it was stopped; a capacity that lies below what
// one well or mine needs turns every opening down, so it is named.
std::string idlenote(int idle, double capacity, const char* what) {
    std::string note = "nothing produced in its last " + str(idle) + " years";
    // At capacity -1 the question about the capacity is left off.
    if (capacity != -1.0)
        note += "; is its capacity " + str(capacity) + " below what one " + what + " needs?";
    return note;
}

// A model's own reason, and what the resource did before when it has long
// been idle (a few idle years at its start are nothing unusual).
constexpr int kidlenoteyears = 100;
std::string modelcause(const std::string& reason, int idle, double capacity, const char* what) {
    // At 99 idle steps the model's reason stands alone; from 100 on the idle note follows in
    // brackets.
    if (idle < kidlenoteyears)
        return reason;
    return reason + " (" + idlenote(idle, capacity, what) + ")";
}

// Why a resource still keeps the loop going once the loop has run
// kMaxSimulatedYears steps.
std::string stillgoing(double S, double simyear, int idle, double capacity, const char* what) {
    // A resource that has not started has no idle history worth naming, so its distant start year
    // is given as the cause instead.
    if (S > simyear)
        return "starts in the year " + str(S) + ", more than " + str(kMaxSimulatedYears) +
               " years after the first year";
    return modelcause("still active after " + str(kMaxSimulatedYears) + " simulated years", idle,
                      capacity, what);
}

}  // namespace

std::vector<Series> simulate(const std::vector<FieldRow>& fields, const std::vector<MineRow>& mines,
                             const ModelParameters& p, const FieldStepper& fieldstep,
                             const MineStepper& minestep, const Console& console,
                             std::string* stopped) {
    std::ostream& messages = console.out;
    std::vector<Series> results;
    stoplog stops{console};
    // Lines are appended to the caller's string, which is not cleared here; a null pointer means
    // they go to the console only.
    stops.keep = stopped;
    double firstyear = 0.0;
    // With no resource there is no first year, so the result is empty and holds no demand series
    // either.
    if (!earliest_start(fields, mines, firstyear))
        return results;
    // Years are ints in the models: a start year that is no year stops the
    // run before anything is set up (the first such resource is named).
    const auto checkstart = [&](const std::string& key, double startyear) {
        // Testing stops.any first limits the report to one resource, with fields looked at before
        // mines.
        if (!stops.any && !usablestart(startyear, p.timedelay))
            stops.report(key,
                         "its start year " + str(startyear) + " (with timedelay " +
                             str(p.timedelay) + ") lies beyond the years a run can step",
                         "nothing simulated");
    };
    for (const FieldRow& row : fields)
        checkstart(row.key, row.startyear);
    for (const MineRow& row : mines)
        checkstart(row.key, row.startyear);
    if (stops.any)
        return results;

    std::vector<FieldSlot> fs;
    fs.reserve(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // This casts the start year to int, which is why the start years are checked before any
        // slot is built.
        fs.push_back(set_up_field(fields[i], p));
        check_disruptions(static_cast<int>(i + 1), fields[i].disruptions, messages);
    }
    std::vector<MineSlot> ms;
    ms.reserve(mines.size());
    for (std::size_t i = 0; i < mines.size(); ++i) {
        ms.push_back(set_up_mine(mines[i], p));
        check_disruptions(static_cast<int>(i + 1), mines[i].disruptions, messages);
    }

    DemandState d;
    start_demand(d, p, firstyear, messages);

    std::vector<int> fieldidlesteps(fs.size(), 0);
    std::vector<int> mineidlesteps(ms.size(), 0);
    bool keepgoing = true;
    for (int year_count = 1; keepgoing; ++year_count) {
        // Demand runs one year ahead of simyear: with firstyear 1900 the first pass simulates 1900
        // and steps demand to 1901.
        const double simyear = firstyear + year_count - 1;
        // Set again below by a resource that is waiting or active at its turn. When the last one
        // stops during its step, the flag is already true, so one more year follows in which its
        // production comes from the stored series.
        keepgoing = false;
        step_demand(d, p, firstyear + year_count, messages);
        clear_supply_totals(d);
        form_signals(d, p, messages);

        const int step = static_cast<int>(firstyear + year_count);
        for (std::size_t i = 0; i < fs.size(); ++i) {
            FieldSlot& f = fs[i];
            FieldResource& s = f.state;
            const FieldRow& row = fields[i];
            // Cleared each year so that the flag is true only in the step of the change itself.
            s.wellsscale_changed = false;
            // haschange is tested first because front() may not be called on an empty list.
            if (f.haschange && row.changes.front().change_year == simyear) {
                s.wellsscale = row.changes.front().new_value;
                s.capacity = row.changes.front().new_capacity;
                s.wellsscale_changed = true;
            }
            applychanger(d, p, simyear);
            // base_year already contains timedelay once: startyear 1900 with timedelay 5 gives
            // base_year 1905 and a first step in 1910.
            const int S = s.base_year + p.timedelay;
            if (S > simyear)
                keepgoing = true;
            if (simyear >= S && s.producing) {
                keepgoing = true;
                // Fetched anew in each turn for the resource's own fuel; the flag is false for
                // fields and true for mines.
                const ResourceSignals sig = signals_for(d, f.fuel, false, messages);
                fieldstep(s, step, p.timedelay, p.shutoffpercent, row.disruptions,
                          p.k2 * sig.growthsignal * f.typefactor,
                          p.k4 * sig.discsignal * f.typefactor, messages);
                f.yearprod = s.production_this_year;
                // Counted before the checks below, so the current year is included in the idle
                // note and in the comparison with kMaxIdleYears.
                countidle(fieldidlesteps[i], f.yearprod);
                // The model's own reason takes precedence, so a resource reports at most one stop
                // in a step.
                if (!s.stop_reason.empty())
                    stops.report(row.key,
                                 modelcause(s.stop_reason, fieldidlesteps[i], s.capacity, "well"),
                                 aftertheyear(simyear));
                else if (fieldidlesteps[i] >= kMaxIdleYears)
                    stops.report(row.key, idlenote(fieldidlesteps[i], s.capacity, "well"),
                                 aftertheyear(simyear));
            } else if (simyear < S) {
                f.yearprod = 0.0;
            } else {
                f.yearprod = stored_production(s.production, simyear, S);
            }
            // Reached in each of the three cases above, so a stopped resource still supplies what
            // its model had stored.
            add_supply(d, f.fuel, f.yearprod, false, messages);
        }

        for (std::size_t i = 0; i < ms.size(); ++i) {
            MineSlot& r = ms[i];
            MineResource& m = r.state;
            const MineRow& row = mines[i];
            m.discratechanged = false;
            if (r.haschange && row.changes.front().change_year == simyear) {
                // The old rate has to be saved before the next line overwrites it.
                m.discrateold = m.discrate;
                m.discrate = row.changes.front().new_value;
                m.capacity = row.changes.front().new_capacity;
                m.discratechanged = true;
            }
            applychanger(d, p, simyear);
            // A double here, while the field loop uses an int, so a mine resource with a
            // fractional start waits for the first simyear at or past it.
            const double S = r.minestart + p.timedelay;
            if (S > simyear)
                keepgoing = true;
            if (simyear >= S && m.active) {
                keepgoing = true;
                const ResourceSignals sig = signals_for(d, r.fuel, true, messages);
                MineStepInputs in;
                in.timedelay = p.timedelay;
                in.baseyear = static_cast<int>(r.minestart);
                // Equals simyear + 1 - S, so it is 1 in the first step when S is a whole number of
                // years after firstyear.
                in.mineyear = firstyear + year_count - r.minestart - p.timedelay;
                in.upgraderate = p.k5;
                in.upgradesignal = r.typefactor * sig.upgradeexcess;
                in.reservegrowth = p.k3 * sig.growthsignal * r.typefactor;
                minestep(m, in, row.disruptions, messages);
                r.yearprod = m.prodthisyear;
                countidle(mineidlesteps[i], r.yearprod);
                if (!m.stopreason.empty())
                    stops.report(row.key,
                                 modelcause(m.stopreason, mineidlesteps[i], m.capacity, "mine"),
                                 aftertheyear(simyear));
                else if (mineidlesteps[i] >= kMaxIdleYears)
                    stops.report(row.key, idlenote(mineidlesteps[i], m.capacity, "mine"),
                                 aftertheyear(simyear));
            } else if (simyear < S) {
                r.yearprod = 0.0;
            } else {
                r.yearprod = stored_production(m.resourceproj, simyear, S);
            }
            add_supply(d, r.fuel, r.yearprod, true, messages);
        }

        // Runs before the total is stored, so what recycling adds to totalsupply also enters the
        // history that later years draw on.
        recycle(d, p, simyear);
        d.supplyhistory.push_back(d.totalsupply);
        // Has to follow the last add_supply and recycle of the year; its result first acts in the
        // next pass.
        form_shortfalls(d, p, year_count, messages);
        messages << simyear << '\n';

        // Tested after the year is complete, and skipped when a stop has already been reported.
        if (keepgoing && !stops.any && year_count >= kMaxSimulatedYears) {
            // Name the first resource that keeps the loop going.
            bool named = false;
            for (std::size_t i = 0; i < fs.size() && !named; ++i) {
                const FieldResource& s = fs[i].state;
                const double S = s.base_year + p.timedelay;
                if (S > simyear || s.producing) {
                    stops.report(fields[i].key,
                                 stillgoing(S, simyear, fieldidlesteps[i], s.capacity, "well"),
                                 aftertheyear(simyear));
                    named = true;
                }
            }
            // If the last active resource stopped in this very year, neither search names one;
            // nothing is reported and the loop makes its closing pass.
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
        // Breaking only here lets the remaining resources finish the year, so the series cover it
        // as well.
        if (stops.any)
            break;
    }

    results.reserve(fs.size() + ms.size() + 5);
    // Series follow table order, fields before mines, and a stopped run returns the years it
    // completed in the same form.
    for (std::size_t i = 0; i < fs.size(); ++i)
        results.push_back(field_series(fields[i], fs[i], p.timedelay));
    for (std::size_t i = 0; i < ms.size(); ++i)
        results.push_back(mine_series(mines[i], ms[i], p.timedelay));
    append_demand_series(results, d, p, messages);
    return results;
}

}  // namespace depletion
