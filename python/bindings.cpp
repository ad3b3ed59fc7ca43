// depletion._core: the simulation library for Python. The package
// python/depletion/ wraps it in the documented API (read_inputs, run,
// run_many, Inputs, Result); this module holds the inputs in memory, runs
// them with the interpreter's lock released and hands the numbers out as
// numpy arrays over the result's own memory.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "driver/aggregate_tables.h"
#include "driver/batch.h"
#include "driver/edits.h"
#include "driver/inputs.h"
#include "driver/interaction.h"
#include "driver/raw_outputs.h"
#include "driver/run.h"
#include "driver/sample_run.h"
#include "normal_quantile.h"
#include "simulation/tables.h"

namespace py = pybind11;

namespace depletion {
namespace {

// Raised as depletion.InputError (a ValueError) for bad targets and values.
class InputError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Text from the tables as str: names are bytes as written, so bytes that
// are not UTF-8 come back as surrogates instead of failing.
py::str text(const std::string& bytes) {
    // A lone byte 0xE9, for instance, decodes to the surrogate U+DCE9, and encoding with the same
    // handler gives the byte back.
    PyObject* decoded = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()),
                                             "surrogateescape");
    // On null the Python error is already set; error_already_set picks it up and carries it
    // through the C++ frames.
    if (decoded == nullptr)
        throw py::error_already_set();
    // The decoder returns a new reference, so it is stolen here; borrowing it would leave one
    // count too many and leak the string.
    return py::reinterpret_steal<py::str>(decoded);
}

// Builds Python objects, so the caller must hold the interpreter's lock.
py::list texts(const std::vector<std::string>& list) {
    py::list out;
    for (const std::string& item : list)
        out.append(text(item));
    return out;
}

// Marks a cell without a value, which keeps it apart from a true production of 0.
constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();

// A numeric table: row names and a rows x columns matrix in row order.
struct NumberTable {
    // Row i of the table is names[i], the cells from i * years in values and the three from i * 3
    // in totals, so the three vectors must grow together; add_row sees to that.
    std::vector<std::string> names;
    std::vector<float> values;
    std::vector<double> totals;  // rows x 3: URR, peak year, peak rate
};

// A finished run and the tables the Python side reads, all made in the
// worker thread that ran it.
struct Result {
    // The vectors below are handed to numpy without a copy, so none of them may be resized or
    // reassigned once a Result has reached Python.
    MemoryRun run;
    // Like the fields after it, this stays as default-constructed when the run has no outputs.
    OutputBasis basis;
    // Consecutive years; their number is the column count of raw and of the values in all three
    // tables.
    std::vector<int> years;
    std::vector<float> raw;      // series x years, NaN where a series has no point
    std::vector<float> summary;  // series x 3: URR, peak year, peak rate
    NumberTable countries;
    NumberTable continents;
    NumberTable minerals;
};

// Appends one row. The resize pads a short row with NaN and would cut a long one: with 5 years and
// one row held, a second row of 3 values brings the vector to 8 cells and the resize to 10. This
// works only if each call for a table passes the same number of years.
void add_row(NumberTable& table, const AggregateRow& row, std::size_t years) {
    table.names.push_back(row.name);
    table.values.insert(table.values.end(), row.years.begin(), row.years.end());
    table.values.resize(table.names.size() * years, kNoValue);
    table.totals.insert(table.totals.end(), {row.total, row.peak_year, row.peak_rate});
}

// The world rows of a family as the tables hold them: Production, then
// Recycle and Demand when the run has them.
void add_world_rows(NumberTable& table, const WorldRows& world, std::size_t years,
                    float minfirstyear) {
    AggregateRow production;
    production.name = "Production";
    production.total = world.worldURR;
    production.years = world.worldsums;
    // The peak has to be known before add_row, which copies the row's total and peak into the
    // table.
    aggregate_peak(production.years, minfirstyear, production.peak_year, production.peak_rate);
    add_row(table, production, years);
    const auto add_labelled = [&](const char* name, const LabelledWorldRow& labelled) {
        // An empty label means the run has no such row, so the number of world rows differs
        // between runs and a reader has to find them by name, not by position.
        if (labelled.label.empty())
            return;
        AggregateRow row;
        row.name = name;
        row.total = std::numeric_limits<double>::quiet_NaN();  // the cell holds the label
        row.peak_year = labelled.peak_year;
        row.peak_rate = labelled.peak_rate;
        const std::vector<float>& values = labelled.values;
        // The copy stops at the shorter of the two lengths: going to years could run past the end
        // of values, and a row that ends up short is padded by add_row.
        row.years.assign(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(
                                                              std::min(values.size(), years)));
        add_row(table, row, years);
    };
    add_labelled("Recycle", world.recycle);
    add_labelled("Demand", world.demand);
}

// Turns a finished run into the arrays and tables that Python reads. It touches no Python object,
// which is what lets run_many call it while the interpreter's lock is released.
std::shared_ptr<Result> tabulate(MemoryRun&& run) {
    auto result = std::make_shared<Result>();
    // The run moves in first, so that the reference to its series taken below points into the
    // Result that is returned and not into the argument.
    result->run = std::move(run);
    // Without outputs there is no year span to work from; the Result still carries the run's
    // status and messages.
    if (!result->run.result.has_outputs)
        return result;
    const std::vector<Series>& series = result->run.result.series;
    result->basis = output_basis(series);
    const SeriesStatistics& stats = result->basis.stats;
    const std::size_t years =
        static_cast<std::size_t>(year_count(stats.minfirstyear, stats.maxlastyear));
    // Column c stands for the year first + c in raw and in all the tables.
    const int first = static_cast<int>(stats.minfirstyear);
    for (std::size_t c = 0; c < years; ++c)
        result->years.push_back(first + static_cast<int>(c));

    // The whole matrix starts as NaN, so the loop below writes only the cells that have a point.
    result->raw.assign(series.size() * years, kNoValue);
    for (std::size_t i = 0; i < series.size(); ++i) {
        const std::size_t empty = leading_empty_cells(stats, i);
        float* row = result->raw.data() + i * years;
        // Points start after the row's leading empty cells, and the second condition keeps them
        // from spilling into the next series' row. With empty = 3 and 10 years, point 0 lands in
        // column 3 and a point 7 would be dropped.
        for (std::size_t j = 0; j < series[i].points.size() && empty + j < years; ++j)
            row[empty + j] = series[i].points[j].rate;
        // Three numbers for each series, appended in series order, so row i starts at i * 3.
        result->summary.insert(result->summary.end(), {stats.seriesURR[i], stats.seriespeakyear[i],
                                                       stats.seriespeakrate[i]});
    }

    const AggregateFamily countries =
        aggregate_family(FamilyKind::countries, series, result->basis);
    // Only members with an ordinary name get a row of their own; the world rows follow them at the
    // end of the table.
    for (const AggregateMember& member : countries.members)
        if (member.kind == NameKind::ordinary)
            add_row(result->countries, member.row, years);
    add_world_rows(result->countries, countries.world, years, stats.minfirstyear);
    // Continents are the groups of the countries family, so both tables come from one aggregation
    // and end in the same world rows.
    for (const AggregateGroup& group : countries.groups)
        if (classify_name(group.total.name) == NameKind::ordinary)
            add_row(result->continents, group.total, years);
    add_world_rows(result->continents, countries.world, years, stats.minfirstyear);

    const AggregateFamily minerals = aggregate_family(FamilyKind::minerals, series, result->basis);
    // For minerals only the group totals are tabulated; the members of the family are not read.
    for (const AggregateGroup& group : minerals.groups)
        if (classify_name(group.total.name) == NameKind::ordinary)
            add_row(result->minerals, group.total, years);
    add_world_rows(result->minerals, minerals.world, years, stats.minfirstyear);
    return result;
}

// A float array over memory the owner keeps alive.
template <class T>
py::array_t<T> view(const std::vector<T>& data, std::size_t rows, std::size_t columns,
                    py::handle owner) {
    // The strides are in bytes: a whole row of cells to the next row, one cell to the next column.
    // Passing an owner makes numpy refer to the vector's memory and hold a reference to the owner;
    // without one pybind11 would copy the data. The vector must hold rows * columns values, which
    // is not checked here.
    return py::array_t<T>({rows, columns}, {columns * sizeof(T), sizeof(T)}, data.data(), owner);
}

// Whatever is not the mines table yields the fields, so a parameters target must not get here; the
// callers take their file from table_named, which returns only these two.
const TableText& table_of(const RunInputs& inputs, TargetFile file) {
    return file == TargetFile::mines ? inputs.mines : inputs.fields;
}

// The overload for the methods that change a table in place.
TableText& table_of(RunInputs& inputs, TargetFile file) {
    return file == TargetFile::mines ? inputs.mines : inputs.fields;
}

// The match is exact, case and extension included.
TargetFile table_named(const std::string& name) {
    if (name == "Field.csv")
        return TargetFile::fields;
    if (name == "Mine.csv")
        return TargetFile::mines;
    throw InputError("unknown table '" + name + "' (the tables: Field.csv, Mine.csv)");
}

EditHow how_named(const std::string& how) {
    if (how == "set")
        return EditHow::set;
    if (how == "scale")
        return EditHow::scale;
    if (how == "add")
        return EditHow::add;
    throw InputError("unknown edit '" + how + "' (set, scale or add)");
}

using EditList = std::vector<std::tuple<std::string, std::string, double>>;

// Resolves the edits of every sample against the base inputs (the names a
// selection looks at never change, so one resolution serves all samples).
std::vector<std::vector<Edit>> resolve_samples(const RunInputs& base,
                                               const std::vector<EditList>& samples) {
    // Maps a target's text to its resolution, shared by all samples: 1000 samples that edit the
    // same two targets resolve two targets, not 2000.
    std::map<std::string, Target> resolved;
    std::vector<std::vector<Edit>> edits;
    edits.reserve(samples.size());
    for (std::size_t s = 0; s < samples.size(); ++s) {
        std::vector<Edit> sample;
        for (const auto& [text, how, number] : samples[s]) {
            auto found = resolved.find(text);
            if (found == resolved.end()) {
                Target target;
                std::string error;
                // The sample's position, counted from 0, goes into the message only when there is
                // more than one sample, so a single edit list gets the plain message.
                if (!resolve_target(base, text, target, error))
                    throw InputError(
                        samples.size() > 1 ? "sample " + std::to_string(s) + ": " + error : error);
                found = resolved.emplace(text, std::move(target)).first;
            }
            sample.push_back(Edit{found->second, how_named(how), number});
        }
        // Edits keep the order in which they were given, and a sample without edits keeps an empty
        // entry, so positions here match the caller's samples.
        edits.push_back(std::move(sample));
    }
    return edits;
}

RunInputs read_inputs(const std::string& folder) {
    // With an error code the check does not throw: a missing or unreachable folder simply counts
    // as no directory and ends in the InputError below.
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::path(folder) / "Inputs", error))
        throw InputError("'" + folder + "' is no run folder: it has no Inputs/ folder");
    return read_run_inputs(folder);
}

py::tuple table_numbers(const RunInputs& inputs, const std::string& name) {
    const TargetFile file = table_named(name);
    const TableText& table = table_of(inputs, file);
    // Rows may differ in length. The matrix is as wide as the headings or the longest row,
    // whichever is more, so no cell is lost.
    std::size_t width = column_names(file).size();
    for (const std::vector<std::string>& row : table.rows)
        width = std::max(width, row.size());
    // Whole disruption triples only.
    if (width > 22)
        width = 22 + (width - 22 + 2) / 3 * 3;
    // By now integer division has rounded the part past 22 up to a multiple of three: a width of
    // 24 became 22 + 4 / 3 * 3 = 25, while 25 stayed 25.
    std::vector<std::string> columns;
    for (std::size_t c = 0; c < width; ++c)
        columns.push_back(column_name(file, c));
    py::list names;
    // The array starts with undefined contents; the loops below write every cell of it.
    py::array_t<double> values({table.rows.size(), width});
    // This accessor skips numpy's bounds checks, so the loops must stay within the shape given
    // above.
    auto cells = values.mutable_unchecked<2>();
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const std::vector<std::string>& row = table.rows[r];
        py::list own;
        // The first six cells are handed out as text, with an empty string where a short row has
        // no such cell.
        for (std::size_t c = 0; c < 6; ++c)
            own.append(c < row.size() ? text(row[c]) : py::str(""));
        names.append(own);
        // The six text columns are NaN in the matrix instead of being left out, so a column has
        // the same index here, in columns and in the table itself.
        for (std::size_t c = 0; c < width; ++c)
            cells(static_cast<py::ssize_t>(r), static_cast<py::ssize_t>(c)) =
                c < 6 ? std::numeric_limits<double>::quiet_NaN() : table_value(row, c);
    }
    return py::make_tuple(columns, names, values, table.rows.size());
}

std::shared_ptr<Result> run_one(const RunInputs& inputs) {
    // Declared outside the block so that the run outlives the scope in which the lock is released.
    MemoryRun run;
    {
        // Other Python threads can go on during the simulation; nothing in this block may touch a
        // Python object.
        py::gil_scoped_release released;
        run = run_in_memory(inputs);
    }
    return tabulate(std::move(run));
}

std::vector<std::shared_ptr<Result>> run_many(const RunInputs& base,
                                              const std::vector<EditList>& samples,
                                              unsigned threads) {
    // Resolved before any simulation starts, so a bad target or edit in one sample fails the whole
    // call at once and not after hours of runs.
    const std::vector<std::vector<Edit>> edits = resolve_samples(base, samples);
    // Sized in advance and never grown while the batch runs: each callback assigns only its own
    // slot i, so no lock is needed around the vector.
    std::vector<std::shared_ptr<Result>> results(edits.size());
    {
        py::gil_scoped_release released;
        run_batch(base, edits, threads, [&results](std::size_t i, MemoryRun&& run) {
            // A sample whose tables do not fit in memory fails alone (where
            // not even that fits, the batch runs it again alone).
            try {
                results[i] = tabulate(std::move(run));
            } catch (const std::bad_alloc&) {
                // The run may already have been moved into the Result that was lost with the
                // exception, so a new, empty one takes its place and carries only the status and
                // the message.
                results[i] = std::make_shared<Result>();
                results[i]->run.result.status = kStatusStopped;
                results[i]->run.err = out_of_memory_message();
            }
        });
    }
    return results;
}

PickTable pick_table_named(const std::string& name) {
    if (name == "minerals")
        return PickTable::minerals;
    if (name == "continents")
        return PickTable::continents;
    throw InputError("unknown table '" + name + "' (the tables: minerals, continents)");
}

// The picked rows of every sample on one year axis, the span of the samples
// that ran: (years, rate samples x picks x years with NaN where a sample has
// no value, status, standard error, simulation seconds (wall), the CPU
// seconds of each simulation's thread in it, whether each sample ran on the
// parsed records). A stopped sample keeps no rows.
py::tuple run_series(const RunInputs& base, const std::vector<EditList>& samples,
                     const std::vector<std::pair<std::string, std::string>>& rows,
                     unsigned threads) {
    // The order of the picks is the order of the second axis of the rate array.
    std::vector<SeriesPick> picks;
    for (const auto& [table, row] : rows)
        picks.push_back(SeriesPick{pick_table_named(table), row});
    const std::vector<std::vector<Edit>> edits = resolve_samples(base, samples);
    std::vector<SampleSeries> done(edits.size());
    // These starting values stand if no sample ran: the width is then -1 - 0 + 1 = 0 and the
    // arrays have an empty year axis.
    int first = 0;
    int last = -1;
    {
        py::gil_scoped_release released;
        // The base is parsed once, and every sample applies its edits to this shared, constant
        // copy.
        const ParsedBase parsed = parse_base(base);
        for_each_sample(edits.size(), threads, [&](std::size_t i) {
            done[i] = run_sample_series(parsed, edits[i], picks);
        });
        bool any = false;
        for (const SampleSeries& sample : done) {
            if (sample.status != kStatusDone || sample.years == 0)
                continue;
            // The last year is inclusive: a sample of 3 years from 1900 ends in 1902.
            const int end = sample.first_year + static_cast<int>(sample.years) - 1;
            // The first sample that ran sets the span outright; taking the minimum with the
            // starting 0 would pin the axis to the year 0.
            first = any ? std::min(first, sample.first_year) : sample.first_year;
            last = any ? std::max(last, end) : end;
            any = true;
        }
    }
    // From here on the lock is held again, as the arrays and lists below are Python objects.
    const std::size_t n = done.size();
    const std::size_t width = static_cast<std::size_t>(last - first + 1);
    py::array_t<std::int64_t> years(static_cast<py::ssize_t>(width));
    for (std::size_t c = 0; c < width; ++c)
        years.mutable_data()[c] = first + static_cast<std::int64_t>(c);
    py::array_t<float> rate({n, picks.size(), width});
    py::array_t<std::int32_t> status(static_cast<py::ssize_t>(n));
    py::array_t<double> seconds(static_cast<py::ssize_t>(n));
    py::array_t<double> cpu_seconds(static_cast<py::ssize_t>(n));
    py::array_t<bool> parsed(static_cast<py::ssize_t>(n));
    py::list errs;
    float* cells = rate.mutable_data();
    // numpy leaves new memory undefined, so the NaN of stopped samples and of years outside a
    // sample's own span comes from this fill.
    std::fill(cells, cells + n * picks.size() * width, kNoValue);
    for (std::size_t i = 0; i < n; ++i) {
        const SampleSeries& sample = done[i];
        // Status, times and messages are stored before the skip below, so a stopped sample still
        // reports them.
        status.mutable_data()[i] = sample.status;
        seconds.mutable_data()[i] = sample.simulation_seconds;
        cpu_seconds.mutable_data()[i] = sample.simulation_cpu_seconds;
        parsed.mutable_data()[i] = sample.parsed;
        errs.append(text(sample.err));
        if (sample.status != kStatusDone || sample.years == 0)
            continue;
        // Never negative, since first is the minimum over just the samples that pass the check
        // above.
        const std::size_t offset = static_cast<std::size_t>(sample.first_year - first);
        // The sample's values lie pick after pick, each sample.years long, and go into a wider row
        // of the common axis. With 2 picks, a width of 10 and an offset of 3, pick 1 of sample 1
        // starts at cell (1 * 2 + 1) * 10 + 3 = 33.
        for (std::size_t p = 0; p < picks.size(); ++p)
            std::copy_n(sample.values.begin() + static_cast<std::ptrdiff_t>(p * sample.years),
                        sample.years, cells + (i * picks.size() + p) * width + offset);
    }
    return py::make_tuple(years, rate, status, errs, seconds, cpu_seconds, parsed);
}

// Takes the Python object and not just the Result, because the views need it as owner: an array
// stays valid after the caller has dropped the Result.
py::tuple number_table(py::object self, const NumberTable Result::*member) {
    const Result& result = self.cast<const Result&>();
    const NumberTable& table = result.*member;
    return py::make_tuple(texts(table.names),
                          view(table.values, table.names.size(), result.years.size(), self),
                          view(table.totals, table.names.size(), 3, self));
}

}  // namespace
}  // namespace depletion

// The name given here has to match the name of the built extension, or the import finds no init
// function.
PYBIND11_MODULE(_core, m) {
    using namespace depletion;
    m.doc() = "The depletion simulation, run from inputs held in memory.";
#ifdef DEPLETION_PACKAGE_VERSION
    m.attr("__version__") = DEPLETION_PACKAGE_VERSION;
#endif
    // Without this registration pybind11 would raise the exception as a plain RuntimeError, its
    // translation of std::runtime_error.
    py::register_exception<InputError>(m, "InputError", PyExc_ValueError);

    // No constructor is bound, so Python obtains its inputs from read_inputs, copy or edit.
    py::class_<RunInputs>(m, "RunInputs")
        .def_readonly("folder", &RunInputs::folder)
        .def("copy", [](const RunInputs& inputs) { return inputs; })
        .def("parameters",
             [](const RunInputs& inputs) {
                 py::list items;
                 if (!inputs.parameters.readable)
                     return items;
                 // Only parameters that are present in the text are listed, so a missing one can
                 // be told from one set to 0.
                 const std::vector<std::string>& names = parameter_names();
                 for (std::size_t k = 0; k < names.size(); ++k) {
                     bool present = false;
                     const double value = parameter_value(inputs.parameters.text, k, present);
                     if (present)
                         items.append(py::make_tuple(names[k], value));
                 }
                 return items;
             })
        .def("table", &table_numbers, py::arg("name"))
        .def("text",
             [](const RunInputs& inputs, const std::string& name) -> py::object {
                 // Handled before table_named, which knows only the two tables and would reject
                 // this name. The result is bytes, so the text is passed on undecoded.
                 if (name == "Interaction.csv")
                     return inputs.parameters.readable
                                ? py::object(py::bytes(inputs.parameters.text))
                                : py::object(py::none());
                 // Built from the table in memory, so changes made by the methods below show up in
                 // it.
                 return py::bytes(table_text(table_of(inputs, table_named(name))));
             })
        .def("edit",
             [](const RunInputs& inputs, const EditList& edits) {
                 // One list goes in as a single sample, so exactly one comes out and front()
                 // exists. The inputs are const here: the edits go into the object that is
                 // returned.
                 const std::vector<std::vector<Edit>> resolved =
                     resolve_samples(inputs, std::vector<EditList>{edits});
                 return sample_inputs(inputs, resolved.front());
             })
        .def("select_rows",
             [](const RunInputs& inputs, const std::string& text) {
                 Target target;
                 std::string error;
                 if (!resolve_target(inputs, text, target, error))
                     throw InputError(error);
                 // A parameter resolves as a target too, but it has no rows to return.
                 if (target.file == TargetFile::parameters)
                     throw InputError("'" + text + "' is a parameter, not a table column");
                 return target.rows;
             })
        .def("set_cell_text",
             [](RunInputs& inputs, const std::string& name, std::size_t row, std::size_t cell,
                const std::string& text) {
                 TableText& table = table_of(inputs, table_named(name));
                 if (row >= table.rows.size())
                     throw InputError(name + " has no row " + std::to_string(row));
                 // Either character would split the cell once the table is written out as
                 // comma-separated lines.
                 if (text.find_first_of(",\n\r") != std::string::npos)
                     throw InputError("a cell cannot hold a comma or a line end: '" + text + "'");
                 std::vector<std::string>& cells = table.rows[row];
                 // A short row grows to reach the cell: writing cell 6 of a row with 4 cells makes
                 // it 7 long, with cells 4 and 5 empty.
                 if (cells.size() <= cell)
                     cells.resize(cell + 1);
                 cells[cell] = text;
             })
        .def("keep_rows",
             [](RunInputs& inputs, const std::string& name, const std::vector<std::size_t>& rows) {
                 TableText& table = table_of(inputs, table_named(name));
                 // The new rows are collected aside, so a bad index throws before the table has
                 // changed. They follow the order of the list: an index given twice copies its row
                 // twice, and an empty list empties the table.
                 std::vector<std::vector<std::string>> kept;
                 for (std::size_t row : rows) {
                     if (row >= table.rows.size())
                         throw InputError(name + " has no row " + std::to_string(row));
                     kept.push_back(table.rows[row]);
                 }
                 table.rows = std::move(kept);
             })
        .def("clear_row",
             [](RunInputs& inputs, const std::string& name, std::size_t row) {
                 TableText& table = table_of(inputs, table_named(name));
                 if (row >= table.rows.size())
                     throw InputError(name + " has no row " + std::to_string(row));
                 // The row itself stays, without cells, so the indices of the rows after it do not
                 // shift.
                 table.rows[row].clear();
             })
        .def("append_row", [](RunInputs& inputs, const std::string& name,
                              const std::vector<std::string>& cells) {
            // Every cell is checked before the row is added, so a refused row leaves the table as
            // it was.
            for (const std::string& text : cells)
                if (text.find_first_of(",\n\r") != std::string::npos)
                    throw InputError("a cell cannot hold a comma or a line end: '" + text + "'");
            table_of(inputs, table_named(name)).rows.push_back(cells);
        });

    m.def("read_inputs", &read_inputs, py::arg("folder"));
    m.def("number_text", &number_text);
    m.def("parameter_names", &parameter_names);
    m.def("column_names", [](const std::string& name) { return column_names(table_named(name)); });
    m.attr("max_threads") = kMaxBatchThreads;
    m.def("column_cell", [](const std::string& name, const std::string& column) {
        std::size_t cell = 0;
        // An unknown column gives None, while an unknown table still raises InputError. Both
        // branches are wrapped as py::object because the conditional needs one common type.
        return find_column(table_named(name), column, cell) ? py::object(py::int_(cell))
                                                            : py::object(py::none());
    });

    // The holder must be shared_ptr, as run_one and run_many return their results in one.
    py::class_<Result, std::shared_ptr<Result>>(m, "Result")
        .def_property_readonly("status", [](const Result& r) { return r.run.result.status; })
        .def_property_readonly("simulation_seconds",
                               [](const Result& r) { return r.run.result.simulation_seconds; })
        .def_property_readonly("stdout", [](const Result& r) { return text(r.run.out); })
        .def_property_readonly("stderr", [](const Result& r) { return text(r.run.err); })
        .def_property_readonly("keys",
                               [](const Result& r) {
                                   // The keys follow the series order, so keys[i] belongs to row i
                                   // of raw and of summary_numbers.
                                   py::list keys;
                                   for (const Series& s : r.run.result.series)
                                       keys.append(text(s.key));
                                   return keys;
                               })
        .def_property_readonly("years", [](const Result& r) { return r.years; })
        .def_property_readonly("key_names",
                               [](const Result& r) {
                                   py::list names;
                                   for (const std::vector<std::string>& key : r.basis.key_names)
                                       names.append(texts(key));
                                   return names;
                               })
        .def_property_readonly("raw",
                               [](py::object self) {
                                   // The getter receives self as a Python object so that view can
                                   // make it the array's owner; the cast gives a reference, not a
                                   // copy.
                                   const Result& r = self.cast<const Result&>();
                                   return view(r.raw, r.run.result.series.size(), r.years.size(),
                                               self);
                               })
        .def_property_readonly("summary_numbers",
                               [](py::object self) {
                                   const Result& r = self.cast<const Result&>();
                                   return view(r.summary, r.run.result.series.size(), 3, self);
                               })
        .def("table",
             [](py::object self, const std::string& name) {
                 if (name == "countries")
                     return number_table(self, &Result::countries);
                 if (name == "continents")
                     return number_table(self, &Result::continents);
                 if (name == "minerals")
                     return number_table(self, &Result::minerals);
                 throw InputError("unknown table '" + name + "'");
             })
        .def("write", [](const Result& r, const std::string& folder) {
            // What the writer would print is collected here and returned with the status, leaving
            // it to the caller to show it.
            std::ostringstream console;
            const int status = write_run_folder(folder, r.run.result, console);
            return py::make_tuple(status, text(console.str()));
        });

    m.def(
        "normal_quantiles",
        [](const py::array_t<double, py::array::c_style | py::array::forcecast>& p) {
            // The argument flags turn any input into contiguous doubles in row order, so one flat
            // loop covers every shape, and the result takes the shape of p.
            py::array_t<double> out(p.request().shape);
            const double* in = p.data();
            double* values = out.mutable_data();
            for (py::ssize_t i = 0; i < p.size(); ++i)
                values[i] = normal_quantile(in[i]);
            return out;
        },
        py::arg("p"));
    m.def("run", &run_one, py::arg("inputs"));
    // The keyword edits is the C++ parameter samples: one list of (target, how, number) tuples for
    // each sample.
    m.def("run_many", &run_many, py::arg("base"), py::arg("edits"), py::arg("threads") = 0);
    m.def("run_series", &run_series, py::arg("base"), py::arg("edits"), py::arg("rows"),
          py::arg("threads") = 0);
}
