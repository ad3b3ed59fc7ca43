#include "simulation/year_loop.h"

#include <cmath>
#include <cstddef>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "simulation/demand.h"
#include "simulation/disruptions.h"
#include "simulation/resource_slots.h"

namespace depletion {

namespace {

template <class T>
std::string text_of(const T& value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string after_the_year(double year) {
    return "stopped after the year " + text_of(year);
}

// The stops of one run, written to the console's err stream as they happen
// and kept for the outcome.
struct StopLog {
    const Console& console;
    std::string notice;

    bool any() const { return !notice.empty(); }

    void report(const std::string& key, const std::string& cause, const std::string& when) {
        console.out.flush();
        const std::string line = "depletion: " + key + ": " + cause + "; " + when;
        console.err << line << '\n';
        console.err.flush();
        notice += line;
        notice += '\n';
    }
};

// A start year is usable when every year the run derives from it, with
// timedelay counted up to twice, stays within kMaxYear (NaN does not).
bool usable_start(double startyear, int timedelay) {
    const double last = startyear + 2.0 * timedelay;
    return std::fabs(startyear) <= kMaxYear && std::fabs(last) <= kMaxYear;
}

// Counts the consecutive active steps in which a resource produced nothing.
void count_idle(int& idle_steps, double year_production) {
    idle_steps = year_production == 0.0 ? idle_steps + 1 : 0;
}

// What a resource did before it was stopped; a capacity that lies below what
// one well or mine needs turns every opening down, so it is named.
std::string idle_note(int idle_steps, double capacity, const char* unit) {
    std::string note = "nothing produced in its last " + text_of(idle_steps) + " years";
    if (capacity != -1.0)
        note += "; is its capacity " + text_of(capacity) + " below what one " + unit + " needs?";
    return note;
}

// A model's own reason, and what the resource did before when it has long
// been idle (a few idle years at its start are nothing unusual).
constexpr int kIdleNoteYears = 100;
std::string model_cause(const std::string& reason, int idle_steps, double capacity,
                        const char* unit) {
    if (idle_steps < kIdleNoteYears)
        return reason;
    return reason + " (" + idle_note(idle_steps, capacity, unit) + ")";
}

// Why a resource still keeps the loop going once the loop has run
// kMaxSimulatedYears steps.
std::string still_going(double first_step_year, double year, int idle_steps, double capacity,
                        const char* unit) {
    if (first_step_year > year)
        return "starts in the year " + text_of(first_step_year) + ", more than " +
               text_of(kMaxSimulatedYears) + " years after the first year";
    return model_cause("still active after " + text_of(kMaxSimulatedYears) + " simulated years",
                       idle_steps, capacity, unit);
}

// The run's work so far, summed over all resources.
struct RunTotals {
    ResourceCounts counts;
    bool exceeded = false;  // a run-wide bound was passed: no resource steps any more
};

// Everything one run keeps from year to year.
struct RunState {
    RunState(const std::vector<FieldRow>& fields_in, const std::vector<MineRow>& mines_in,
             const ModelParameters& parameters, const FieldStepper& field_model,
             const MineStepper& mine_model, const Console& console, const RunBounds& limits)
        : field_rows(fields_in),
          mine_rows(mines_in),
          params(parameters),
          step_field_model(field_model),
          step_mine_model(mine_model),
          messages(console.out),
          stops{console, {}},
          bounds(limits) {}

    const std::vector<FieldRow>& field_rows;
    const std::vector<MineRow>& mine_rows;
    const ModelParameters& params;
    const FieldStepper& step_field_model;
    const MineStepper& step_mine_model;
    std::ostream& messages;
    StopLog stops;
    const RunBounds& bounds;
    double first_year = 0.0;
    std::vector<FieldSlot> fields;
    std::vector<MineSlot> mines;
    DemandState demand;
    RunTotals totals;
};

// Set-up, 1: years are ints in the models, so a start year that is no year
// stops the run before anything is set up (the first such resource is named).
bool start_years_usable(RunState& run) {
    const auto check = [&run](const std::string& key, double startyear) {
        if (!run.stops.any() && !usable_start(startyear, run.params.timedelay))
            run.stops.report(key,
                             "its start year " + text_of(startyear) + " (with timedelay " +
                                 text_of(run.params.timedelay) +
                                 ") lies beyond the years a run can step",
                             "nothing simulated");
    };
    for (const FieldRow& row : run.field_rows)
        check(row.key, row.startyear);
    for (const MineRow& row : run.mine_rows)
        check(row.key, row.startyear);
    return !run.stops.any();
}

// Set-up, 2: every resource's slot, its disruptions checked (fields first,
// each numbered in its own table), and the demand of the first year.
void set_up_run(RunState& run) {
    run.fields.reserve(run.field_rows.size());
    for (std::size_t i = 0; i < run.field_rows.size(); ++i) {
        run.fields.push_back(set_up_field(run.field_rows[i], run.params));
        check_disruptions(static_cast<int>(i + 1), run.field_rows[i].disruptions, run.messages);
    }
    run.mines.reserve(run.mine_rows.size());
    for (std::size_t i = 0; i < run.mine_rows.size(); ++i) {
        run.mines.push_back(set_up_mine(run.mine_rows[i], run.params));
        check_disruptions(static_cast<int>(i + 1), run.mine_rows[i].disruptions, run.messages);
    }
    start_demand(run.demand, run.params, run.first_year);
}

// Adds what a resource holds now to the run's totals and stops the run when
// they pass a run-wide bound.
void count_work(RunState& run, ResourceCounts& counted, const ResourceCounts& now,
                const std::string& key, double year) {
    ResourceCounts& total = run.totals.counts;
    total.fields += now.fields - counted.fields;
    total.wells += now.wells - counted.wells;
    total.mines += now.mines - counted.mines;
    total.held += now.held;  // summed over the steps: the work done so far
    counted = now;
    const auto over = [&](double count, double bound, const char* what) {
        if (run.totals.exceeded || !(count > bound))
            return;
        run.totals.exceeded = true;
        run.stops.report(key,
                         "more than " + std::to_string(static_cast<long long>(bound)) + ' ' + what +
                             " in all resources together",
                         after_the_year(year));
    };
    const RunBounds& bounds = run.bounds;
    over(total.fields, bounds.fields, "fields found");
    over(total.wells, bounds.wells, "wells drilled");
    over(total.mines, bounds.mines, "mines opened");
    over(total.held, bounds.work, "field and mine steps (a field or mine held in a step)");
}

// After a resource's step (a FieldSlot or a MineSlot): its production of the
// year, its idle count, its model's own stop or the stop of a resource that
// has long produced nothing (unit names what it opens, a well or a mine), and
// its work added to the run's totals.
template <class Slot>
void finish_resource_step(RunState& run, Slot& slot, const std::string& key, const char* unit,
                          double year) {
    const auto& state = slot.state;
    slot.year_production = state.production_this_year;
    count_idle(slot.idle_steps, slot.year_production);
    if (!state.stop_reason.empty())
        run.stops.report(key, model_cause(state.stop_reason, slot.idle_steps, state.capacity, unit),
                         after_the_year(year));
    else if (slot.idle_steps >= kMaxIdleYears)
        run.stops.report(key, idle_note(slot.idle_steps, state.capacity, unit),
                         after_the_year(year));
    count_work(run, slot.counted, counts_of(state), key, year);
}

// One year, field resources in table order: a change triple due this year,
// then the model's step (or the production it stored once finished).
// Returns whether a field resource keeps the loop going.
bool step_field_resources(RunState& run, double year, int step) {
    bool keep_going = false;
    for (std::size_t i = 0; i < run.fields.size() && !run.totals.exceeded; ++i) {
        FieldSlot& slot = run.fields[i];
        FieldResource& state = slot.state;
        const FieldRow& row = run.field_rows[i];
        state.wellsscale_changed = false;
        if (slot.has_change && row.changes.front().change_year == year) {
            state.wellsscale = row.changes.front().new_value;
            state.capacity = row.changes.front().new_capacity;
            state.wellsscale_changed = true;
        }
        const int first_step_year = state.base_year + run.params.timedelay;
        if (first_step_year > year)
            keep_going = true;
        if (year >= first_step_year && state.producing) {
            keep_going = true;
            const DemandSignals& signals = run.demand.signals;
            run.step_field_model(state, step, run.params.timedelay, run.params.shutoffpercent,
                                 row.disruptions, run.params.k2 * signals.growth,
                                 run.params.k4 * signals.discovery, run.messages);
            finish_resource_step(run, slot, row.key, "well", year);
        } else if (year < first_step_year) {
            slot.year_production = 0.0;
        } else {
            slot.year_production = stored_production(state.production, year, first_step_year);
        }
        run.demand.total_supply += slot.year_production;
    }
    return keep_going;
}

// One year, mine resources in table order, as the field resources.
bool step_mine_resources(RunState& run, double year, int year_count) {
    bool keep_going = false;
    for (std::size_t i = 0; i < run.mines.size() && !run.totals.exceeded; ++i) {
        MineSlot& slot = run.mines[i];
        MineResource& state = slot.state;
        const MineRow& row = run.mine_rows[i];
        state.discrate_changed = false;
        if (slot.has_change && row.changes.front().change_year == year) {
            state.previous_discrate = state.discrate;
            state.discrate = row.changes.front().new_value;
            state.capacity = row.changes.front().new_capacity;
            state.discrate_changed = true;
        }
        const double first_step_year = slot.mine_start + run.params.timedelay;
        if (first_step_year > year)
            keep_going = true;
        if (year >= first_step_year && state.active) {
            keep_going = true;
            const DemandSignals& signals = run.demand.signals;
            MineStepInputs in;
            in.timedelay = run.params.timedelay;
            in.base_year = static_cast<int>(slot.mine_start);
            in.step = run.first_year + year_count - slot.mine_start - run.params.timedelay;
            in.upgrade_rate = run.params.k5;
            in.upgrade_signal = signals.upgrade;
            in.reserve_growth = run.params.k3 * signals.growth;
            run.step_mine_model(state, in, row.disruptions, run.messages);
            finish_resource_step(run, slot, row.key, "mine", year);
        } else if (year < first_step_year) {
            slot.year_production = 0.0;
        } else {
            slot.year_production = stored_production(state.projection, year, first_step_year);
        }
        run.demand.total_supply += slot.year_production;
    }
    return keep_going;
}

// One simulated year: the demand of the year after it, the signals, every
// resource's step, recycling and the shortfall. Returns whether a resource
// is still waiting to start or active.
bool step_year(RunState& run, int year_count) {
    const double year = run.first_year + year_count - 1;
    step_demand(run.demand, run.params, run.first_year + year_count);
    start_supply(run.demand, run.params);
    const int step = static_cast<int>(run.first_year + year_count);
    bool keep_going = step_field_resources(run, year, step);
    if (step_mine_resources(run, year, year_count))
        keep_going = true;
    recycle(run.demand, run.params, year);
    form_shortfall(run.demand, run.params, year_count);
    run.messages << year << '\n';
    return keep_going;
}

// After kMaxSimulatedYears steps: names the first resource that keeps the
// loop going, fields first.
void stop_endless_run(RunState& run, double year) {
    for (std::size_t i = 0; i < run.fields.size(); ++i) {
        const FieldSlot& slot = run.fields[i];
        const double first_step_year = slot.state.base_year + run.params.timedelay;
        if (first_step_year > year || slot.state.producing) {
            run.stops.report(
                run.field_rows[i].key,
                still_going(first_step_year, year, slot.idle_steps, slot.state.capacity, "well"),
                after_the_year(year));
            return;
        }
    }
    for (std::size_t i = 0; i < run.mines.size(); ++i) {
        const MineSlot& slot = run.mines[i];
        const double first_step_year = slot.mine_start + run.params.timedelay;
        if (first_step_year > year || slot.state.active) {
            run.stops.report(
                run.mine_rows[i].key,
                still_going(first_step_year, year, slot.idle_steps, slot.state.capacity, "mine"),
                after_the_year(year));
            return;
        }
    }
}

// The resource series in table order, fields first, then the demand and
// recycling series.
std::vector<Series> collect_series(RunState& run) {
    std::vector<Series> series;
    series.reserve(run.fields.size() + run.mines.size() + 2);
    for (std::size_t i = 0; i < run.fields.size(); ++i)
        series.push_back(field_series(run.field_rows[i], run.fields[i], run.params.timedelay));
    for (std::size_t i = 0; i < run.mines.size(); ++i)
        series.push_back(mine_series(run.mine_rows[i], run.mines[i], run.params.timedelay));
    append_demand_series(series, run.demand, run.params);
    return series;
}

// A stopped run's series end with the year after its last step (the year
// the demand series was last set for): a mine resource's projection past it
// and a resource still waiting to start (a timedelay of 4 * 10^6 puts its
// first point millions of years ahead) would otherwise set the year columns
// of every table, gigabytes of empty columns for a run of 10,000 years.
void end_series_at(std::vector<Series>& series, double last_year) {
    const float last = static_cast<float>(last_year + 1.0);
    for (Series& s : series)
        std::erase_if(s.points, [last](const SeriesPoint& point) { return point.year > last; });
}

// Stops the run when its tables would hold more than bounds.table_cells cells:
// a series reaching far from the others (a mine resource waiting to start
// in the year 10^9, a timedelay of 10^7) sets the year columns of every
// table. The resource named is the one farthest from the run's first year.
bool tables_fit(RunState& run, const std::vector<Series>& series, double last_year) {
    std::optional<double> earliest;
    std::optional<double> latest;
    const Series* farthest = nullptr;
    double distance = -1.0;
    for (const Series& s : series) {
        for (const SeriesPoint& point : s.points) {
            const double year = point.year;
            if (!earliest || year < *earliest)
                earliest = year;
            if (!latest || year > *latest)
                latest = year;
            if (std::fabs(year - run.first_year) > distance) {
                distance = std::fabs(year - run.first_year);
                farthest = &s;
            }
        }
    }
    if (!earliest)
        return true;
    const double years = *latest - *earliest + 1.0;
    const double cells = years * static_cast<double>(series.size());
    if (!(cells > run.bounds.table_cells))
        return true;
    const double reached =
        std::fabs(*latest - run.first_year) > std::fabs(*earliest - run.first_year) ? *latest
                                                                                    : *earliest;
    run.stops.report(farthest->key,
                     "its series reaches the year " + text_of(reached) + ": tables of " +
                         text_of(series.size()) + " series over " +
                         std::to_string(static_cast<long long>(years)) +
                         " years would hold more than " +
                         std::to_string(static_cast<long long>(run.bounds.table_cells)) + " cells",
                     after_the_year(last_year) + "; nothing written");
    return false;
}

}  // namespace

SimulationOutcome run_year_loop(const std::vector<FieldRow>& fields,
                                const std::vector<MineRow>& mines, const ModelParameters& params,
                                const FieldStepper& step_field_model,
                                const MineStepper& step_mine_model, const Console& console,
                                const RunBounds& bounds) {
    RunState run(fields, mines, params, step_field_model, step_mine_model, console, bounds);
    const std::optional<double> first_year = earliest_start(fields, mines);
    if (!first_year)
        return {};
    run.first_year = *first_year;
    if (!start_years_usable(run))
        return {{}, run.stops.notice};
    set_up_run(run);

    double year = run.first_year;
    for (int year_count = 1;; ++year_count) {
        year = run.first_year + year_count - 1;
        const bool keep_going = step_year(run, year_count);
        if (keep_going && !run.stops.any() && year_count >= kMaxSimulatedYears)
            stop_endless_run(run, year);
        if (!keep_going || run.stops.any())
            break;
    }

    SimulationOutcome outcome;
    outcome.series = collect_series(run);
    if (run.stops.any())
        end_series_at(outcome.series, year);
    if (!tables_fit(run, outcome.series, year))
        outcome.series.clear();
    outcome.stop_notice = run.stops.notice;
    return outcome;
}

}  // namespace depletion
