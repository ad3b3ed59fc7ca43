// The engine of the explorer page: the in-memory run of the Python module
// (python/bindings.cpp), compiled to WebAssembly and called from the page's
// Web Worker (web/site/worker.js). The inputs come in as the bytes of the
// three files of a run folder and a list of edits by target (driver/edits.h);
// the series, the aggregate tables and the console text go out as plain
// JavaScript objects and typed arrays.

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstddef>
#include <limits>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "driver/aggregate_tables.h"
#include "driver/batch.h"
#include "driver/edits.h"
#include "driver/inputs.h"
#include "driver/raw_outputs.h"
#include "driver/run.h"

namespace depletion {
namespace {

using emscripten::val;

constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();

// A copy of numbers in the module's memory as a JavaScript typed array.
template <class T>
val typed_copy(const std::vector<T>& numbers) {
    return val(emscripten::typed_memory_view(numbers.size(), numbers.data())).call<val>("slice");
}

val text_list(const std::vector<std::string>& texts) {
    val list = val::array();
    for (const std::string& text : texts)
        list.call<void>("push", val(text));
    return list;
}

// texts.NAME: a Uint8Array (or string) with the file's bytes, or absent.
InputFileText file_of(const val& texts, const char* name) {
    InputFileText file;
    const val bytes = texts[name];
    if (bytes.isUndefined() || bytes.isNull())
        return file;
    file.present = true;
    file.text = bytes.as<std::string>();
    return file;
}

RunInputs inputs_of(const std::string& folder, const val& texts) {
    return run_inputs_from_text(folder, file_of(texts, "interaction"), file_of(texts, "field"),
                                file_of(texts, "mine"));
}

EditHow how_named(const std::string& how, bool& known) {
    known = true;
    if (how == "scale")
        return EditHow::scale;
    if (how == "add")
        return EditHow::add;
    known = how == "set";
    return EditHow::set;
}

// edits: [[target, how, number], ...], resolved against the inputs; false
// with the message of the first target that does not resolve.
bool edits_of(const RunInputs& inputs, const val& list, std::vector<Edit>& edits,
              std::string& error) {
    const auto count = list["length"].as<unsigned>();
    for (unsigned k = 0; k < count; ++k) {
        const val item = list[k];
        const auto text = item[0].as<std::string>();
        const auto how_text = item[1].as<std::string>();
        Edit edit;
        bool known = false;
        edit.how = how_named(how_text, known);
        if (!known) {
            error = "unknown edit '" + how_text + "' (set, scale or add)";
            return false;
        }
        edit.number = item[2].as<double>();
        if (!resolve_target(inputs, text, edit.target, error))
            return false;
        edits.push_back(std::move(edit));
    }
    return true;
}

// One table of numbers: row names, rows x years values, rows x 3 totals
// (URR, peak year, peak rate).
struct NumberTable {
    std::vector<std::string> names;
    std::vector<float> values;
    std::vector<double> totals;
};

void add_row(NumberTable& table, const std::string& name, const std::vector<float>& years,
             std::size_t columns, double total, double peak_year, double peak_rate) {
    table.names.push_back(name);
    table.values.insert(
        table.values.end(), years.begin(),
        years.begin() + static_cast<std::ptrdiff_t>(std::min(years.size(), columns)));
    table.values.resize(table.names.size() * columns, kNoValue);
    table.totals.insert(table.totals.end(), {total, peak_year, peak_rate});
}

void add_row(NumberTable& table, const AggregateRow& row, std::size_t columns) {
    add_row(table, row.name, row.years, columns, row.total, row.peak_year, row.peak_rate);
}

// The world rows as the three tables end: Production, then Recycle and
// Demand when the run has them (their URR cell holds a label: NaN here).
void add_world_rows(NumberTable& table, const WorldRows& world, std::size_t columns,
                    float minfirstyear) {
    double peak_year = 0.0;
    double peak_rate = 0.0;
    aggregate_peak(world.worldsums, minfirstyear, peak_year, peak_rate);
    add_row(table, "Production", world.worldsums, columns, world.worldURR, peak_year, peak_rate);
    const auto add_labelled = [&](const char* name, const LabelledWorldRow& labelled) {
        if (!labelled.label.empty())
            add_row(table, name, labelled.values, columns, std::numeric_limits<double>::quiet_NaN(),
                    labelled.peak_year, labelled.peak_rate);
    };
    add_labelled("Recycle", world.recycle);
    add_labelled("Demand", world.demand);
}

val number_table_value(const NumberTable& table) {
    val out = val::object();
    out.set("names", text_list(table.names));
    out.set("values", typed_copy(table.values));
    out.set("totals", typed_copy(table.totals));
    return out;
}

// The production of each mineral of each country (or continent): the
// series of that pair summed year by year in float, in result order as the
// tables sum, with the peak as the tables take it (the first year of the
// greatest value). Names are "Country|Mineral" ("Continent|Mineral").
NumberTable mineral_table(const std::vector<Series>& series, const OutputBasis& basis,
                          std::size_t name_cell, std::size_t columns) {
    const SeriesStatistics& stats = basis.stats;
    std::map<std::string, std::vector<float>> sums;
    for (std::size_t i = 0; i < series.size(); ++i) {
        const std::vector<std::string>& key = basis.key_names[i];
        if (key.size() != 6 || classify_name(key[name_cell]) != NameKind::ordinary ||
            classify_name(key[3]) != NameKind::ordinary)
            continue;
        std::vector<float>& sum = sums[key[name_cell] + "|" + key[3]];
        sum.resize(columns, 0.0f);
        const std::size_t empty = leading_empty_cells(stats, i);
        for (std::size_t j = 0; j < series[i].points.size() && empty + j < columns; ++j)
            sum[empty + j] += series[i].points[j].rate;
    }
    NumberTable table;
    for (const auto& [name, years] : sums) {
        double total = 0.0;
        for (float value : years)
            total += value;
        double peak_year = 0.0;
        double peak_rate = 0.0;
        aggregate_peak(years, stats.minfirstyear, peak_year, peak_rate);
        add_row(table, name, years, columns, total, peak_year, peak_rate);
    }
    return table;
}

val result_value(const MemoryRun& run) {
    val out = val::object();
    out.set("status", run.result.status);
    out.set("out", run.out);
    out.set("err", run.err);
    out.set("hasOutputs", run.result.has_outputs);
    if (!run.result.has_outputs)
        return out;
    const std::vector<Series>& series = run.result.series;
    const OutputBasis basis = output_basis(series);
    const SeriesStatistics& stats = basis.stats;
    const auto columns =
        static_cast<std::size_t>(year_count(stats.minfirstyear, stats.maxlastyear));
    out.set("firstYear", static_cast<double>(stats.minfirstyear));
    out.set("yearCount", static_cast<double>(columns));

    // Every series on the common year columns, NaN where it has no point.
    std::vector<float> raw(series.size() * columns, kNoValue);
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < series.size(); ++i) {
        keys.push_back(series[i].key);
        const std::size_t empty = leading_empty_cells(stats, i);
        for (std::size_t j = 0; j < series[i].points.size() && empty + j < columns; ++j)
            raw[i * columns + empty + j] = series[i].points[j].rate;
    }
    val raw_value = val::object();
    raw_value.set("keys", text_list(keys));
    raw_value.set("values", typed_copy(raw));
    out.set("series", raw_value);

    NumberTable countries;
    NumberTable continents;
    NumberTable minerals;
    const AggregateFamily country_family = aggregate_family(FamilyKind::countries, series, basis);
    for (const AggregateMember& member : country_family.members)
        if (member.kind == NameKind::ordinary)
            add_row(countries, member.row, columns);
    add_world_rows(countries, country_family.world, columns, stats.minfirstyear);
    for (const AggregateGroup& group : country_family.groups)
        if (classify_name(group.total.name) == NameKind::ordinary)
            add_row(continents, group.total, columns);
    add_world_rows(continents, country_family.world, columns, stats.minfirstyear);
    const AggregateFamily mineral_family = aggregate_family(FamilyKind::minerals, series, basis);
    for (const AggregateGroup& group : mineral_family.groups)
        if (classify_name(group.total.name) == NameKind::ordinary)
            add_row(minerals, group.total, columns);
    add_world_rows(minerals, mineral_family.world, columns, stats.minfirstyear);

    val tables = val::object();
    tables.set("countries", number_table_value(countries));
    tables.set("continents", number_table_value(continents));
    tables.set("minerals", number_table_value(minerals));
    tables.set("countryMinerals", number_table_value(mineral_table(series, basis, 1, columns)));
    tables.set("continentMinerals", number_table_value(mineral_table(series, basis, 0, columns)));
    out.set("tables", tables);
    return out;
}

val error_value(const std::string& message) {
    val out = val::object();
    out.set("error", message);
    return out;
}

val stopped_value(const std::string& out, const std::string& err) {
    val result = val::object();
    result.set("status", kStatusStopped);
    result.set("out", out);
    result.set("err", err);
    result.set("hasOutputs", false);
    return result;
}

// run(folder, texts, edits): one run of the folder's files with the edits
// applied, as `depletion` would run the edited files. A target that does
// not resolve gives {error}; a bad table gives the program's own messages
// in err and its exit status. Memory that runs out ends the run as the
// command line ends it (the run itself keeps its console text so far; the
// reading and a table too large for any machine give the command line's
// messages).
val run(const std::string& folder, const val& texts, const val& edit_list) {
    try {
        const RunInputs base = inputs_of(folder, texts);
        std::vector<Edit> edits;
        std::string error;
        if (!edits_of(base, edit_list, edits, error))
            return error_value(error);
        return result_value(run_in_memory(edits.empty() ? base : sample_inputs(base, edits)));
    } catch (const std::bad_alloc&) {
        return stopped_value(folder + "\n",
                             "depletion: out of memory while reading the input files of " + folder +
                                 "; nothing simulated\n");
    } catch (const std::length_error&) {
        return stopped_value(
            "",
            "depletion: out of memory: the run needs a table larger than any machine "
            "holds; stopped, Outputs/ is incomplete (no completion marker)\n");
    }
}

val bytes_value(const std::string& bytes) {
    return val(emscripten::typed_memory_view(bytes.size(),
                                             reinterpret_cast<const unsigned char*>(bytes.data())))
        .call<val>("slice");
}

// edited(folder, texts, edits): the bytes of the edited files, which
// `depletion` runs to the same series ({error} as run gives it). A file
// that was not given stays absent.
val edited(const std::string& folder, const val& texts, const val& edit_list) {
    const RunInputs base = inputs_of(folder, texts);
    std::vector<Edit> edits;
    std::string error;
    if (!edits_of(base, edit_list, edits, error))
        return error_value(error);
    const RunInputs inputs = sample_inputs(base, edits);
    val out = val::object();
    if (inputs.parameters.readable)
        out.set("interaction", bytes_value(inputs.parameters.text));
    if (file_of(texts, "field").present)
        out.set("field", bytes_value(table_text(inputs.fields)));
    if (file_of(texts, "mine").present)
        out.set("mine", bytes_value(table_text(inputs.mines)));
    return out;
}

// values(folder, texts, target): the numbers the cells of a target hold
// now (NaN for "none"), for the page's sliders to start from.
val values(const std::string& folder, const val& texts, const std::string& text) {
    const RunInputs inputs = inputs_of(folder, texts);
    Target target;
    std::string error;
    if (!resolve_target(inputs, text, target, error))
        return error_value(error);
    std::vector<double> numbers;
    if (target.file == TargetFile::parameters) {
        bool present = false;
        const double value = parameter_value(inputs.parameters.text, target.line, present);
        numbers.push_back(present ? value : std::numeric_limits<double>::quiet_NaN());
    } else {
        const TableText& table = target.file == TargetFile::mines ? inputs.mines : inputs.fields;
        for (std::size_t row : target.rows)
            numbers.push_back(table_value(table.rows[row], target.cell));
    }
    val out = val::object();
    out.set("values", typed_copy(numbers));
    return out;
}

}  // namespace
}  // namespace depletion

EMSCRIPTEN_BINDINGS(depletion) {
    emscripten::function("run", &depletion::run);
    emscripten::function("edited", &depletion::edited);
    emscripten::function("values", &depletion::values);
    emscripten::function("numberText", &depletion::number_text);
}
