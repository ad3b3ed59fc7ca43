// The run from memory and the batch runner: a run from memory prints what
// the command line prints (the golden runs' stdout.txt, checked with their
// golden files), a batch in several threads gives each sample exactly what
// it gives alone, and edits write their numbers into the cells they name.

#include "driver/run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "driver/batch.h"
#include "driver/edits.h"
#include "driver/inputs.h"
#include "tests/support/scratch_folder.h"

namespace depletion {
namespace {

// Takes inputs read from the end-to-end case folders, or built by hand, through edits and runs and
// compares what comes out. A target name is resolved against the inputs first, and the edit then
// writes through that target. Whole runs are compared by printed text, exit status and the bytes
// of their series. Edits are compared by the row or the parameter text they leave behind, with no
// simulation run.
const std::string kCases = std::string(DEPLETION_SOURCE_DIR) + "/tests/e2e/cases/";

// Text without a line feed comes back whole: find gives npos, and npos + 1 wraps to 0.
std::string after_first_line(const std::string& text) {
    return text.substr(text.find('\n') + 1);
}

// Order, keys and point counts must agree before bytes are compared. The byte comparison is
// stricter than ==: 0.0 and -0.0 differ, while NaNs with the same bits agree.
bool same_series(const std::vector<Series>& a, const std::vector<Series>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].key != b[i].key || a[i].points.size() != b[i].points.size())
            return false;
        // An empty vector's data() may be null, which memcmp must not be given even for a size of
        // 0.
        if (!a[i].points.empty() && std::memcmp(a[i].points.data(), b[i].points.data(),
                                                a[i].points.size() * sizeof(SeriesPoint)) != 0)
            return false;
    }
    return true;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A name that does
// not resolve fails the test, but the edit is still returned.
Edit edit_of(const RunInputs& inputs, const std::string& target, EditHow how, double number) {
    Edit edit;
    std::string error;
    EXPECT_TRUE(resolve_target(inputs, target, edit.target, error)) << error;
    edit.how = how;
    edit.number = number;
    return edit;
}

class memoryrun : public ::testing::TestWithParam<std::string> {};

TEST_P(memoryrun, printsWhatTheCommandLinePrints) {
    const RunInputs inputs = read_run_inputs(kCases + GetParam());
    const MemoryRun run = run_in_memory(inputs);
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), inputs.folder);
    const std::string want = testing::read_file(kCases + GetParam() + "/expected/stdout.txt");
    // Notes name paths below the folder as given; the golden run's folder is "run".
    std::string out = run.out;
    // Only the folder is replaced, its slash stays. The search goes on at + 4, just past the
    // "run/" now standing there, so replaced text is not matched again.
    for (std::size_t at = out.find(inputs.folder + "/"); at != std::string::npos;
         at = out.find(inputs.folder + "/", at + 4))
        out.replace(at, inputs.folder.size(), "run");
    EXPECT_EQ(after_first_line(out), after_first_line(want));
}

// The parameter is both the case folder's name and the test's suffix, so it must stay
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(cases, memoryrun, ::testing::Values("fieldonly", "mixed", "names"),
                         [](const auto& case_info) { return case_info.param; });

TEST(batch, threadsGiveEachSampleItsOwnRun) {
    const RunInputs base = read_run_inputs(kCases + "mixed");
    std::vector<std::vector<Edit>> samples;
    for (int i = 0; i < 8; ++i)
        samples.push_back({edit_of(base, "kDD", EditHow::add, 0.002 * i),
                           edit_of(base, "Field.csv:resourceURR", EditHow::scale, 1.0 + 0.1 * i)});
    // 1e12 lies beyond kMaxYear (2e9), so this sample stops before its first step, among samples
    // that run normally.
    samples.push_back({edit_of(base, "Field.csv:startyear", EditHow::set, 1e12)});  // stopped
    // Sized before the threads start: each callback then writes only its own element, and the
    // vector never reallocates under them.
    std::vector<MemoryRun> batch(samples.size());
    run_batch(base, samples, 4, [&batch](std::size_t i, MemoryRun&& run) { batch[i] = run; });
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const MemoryRun alone = run_in_memory(sample_inputs(base, samples[i]));
        EXPECT_EQ(batch[i].out, alone.out) << i;
        EXPECT_EQ(batch[i].err, alone.err) << i;
        EXPECT_EQ(batch[i].result.status, alone.result.status) << i;
        EXPECT_TRUE(same_series(batch[i].result.series, alone.result.series)) << i;
    }
    // Guards the loop above: if the edits had no effect, all the samples would agree with each
    // other and prove nothing.
    EXPECT_FALSE(same_series(batch[0].result.series, batch[1].result.series));
    EXPECT_EQ(batch.back().result.status, 2);
    EXPECT_NE(batch.back().err.find("nothing simulated"), std::string::npos);
    EXPECT_EQ(batch[0].result.status, 0);
}

// The row before the edit, the 0-based cell to change, and the whole row expected afterwards, so a
// change to a neighbouring cell fails too.
struct CellCase {
    const char* name;
    std::vector<std::string> row;
    std::size_t cell;
    EditHow how;
    double number;
    std::vector<std::string> want;
};

class cells : public ::testing::TestWithParam<CellCase> {};

TEST_P(cells, editWritesTheCell) {
    const CellCase& c = GetParam();
    RunInputs inputs;
    inputs.fields.rows = {c.row};
    Edit edit;
    edit.target.file = TargetFile::fields;
    edit.target.cell = c.cell;
    edit.target.rows = {0};
    edit.how = c.how;
    edit.number = c.number;
    apply_edit(inputs, edit);
    EXPECT_EQ(inputs.fields.rows[0], c.want);
}

// Has 17 cells, so index 16 is the last one present and 18 lies past the end of the row.
const std::vector<std::string> kShort = {"A",    "B",   "C",   "D", "E",   "1", "1900", "2",  "1",
                                         "0.05", "0.8", "0.6", "2", "100", "5", "20",   "300"};

// Works on a copy, so kShort stays as it is. A short row grows with empty cells and a longer one
// is never cut.
std::vector<std::string> with(std::vector<std::string> row, std::size_t cell,
                              const std::string& text) {
    row.resize(std::max(row.size(), cell + 1));
    row[cell] = text;
    return row;
}

// Set fills a missing or NA cell, while scale and add leave it alone, having no number to start
// from. Scaling 0.05 by 3 gives 0.15000000000000002, the double product written unrounded.
INSTANTIATE_TEST_SUITE_P(
    table, cells,
    ::testing::Values(
        CellCase{"setRequired", kShort, 16, EditHow::set, 3000, with(kShort, 16, "3000")},
        CellCase{"scaleInDouble", kShort, 9, EditHow::scale, 3,
                 with(kShort, 9, "0.15000000000000002")},
        CellCase{"addRequired", kShort, 6, EditHow::add, -0.5, with(kShort, 6, "1899.5")},
        CellCase{"setPastTheRowEnd", kShort, 18, EditHow::set, 40,
                 with(with(kShort, 17, ""), 18, "40")},
        CellCase{"setIntoNA", with(kShort, 18, "NA"), 18, EditHow::set, 2.5,
                 with(kShort, 18, "2.5")},
        CellCase{"scaleLeavesNA", with(kShort, 18, "NA"), 18, EditHow::scale, 2,
                 with(kShort, 18, "NA")},
        CellCase{"addLeavesAMissingCell", kShort, 25, EditHow::add, 1, kShort},
        CellCase{"nanIntoAnOptionalCellIsNone", with(kShort, 18, "7"), 18, EditHow::set,
                 std::numeric_limits<double>::quiet_NaN(), with(kShort, 18, "NA")}),
    [](const ::testing::TestParamInfo<CellCase>& case_info) {
        return std::string(case_info.param.name);
    });

TEST(parameters, editWritesTheValueCellOfItsLine) {
    RunInputs inputs;
    inputs.parameters.readable = true;
    inputs.parameters.text = "shutoffpercent,0.05,note\r\ntimedelay\n\nkDD,0.03\n";
    // Each name is resolved against the text the previous edits left. Adding 1 turns 0.05 into
    // 1.05, while the bare label and the blank line both start from 0 and become 1.
    for (const char* name : {"shutoffpercent", "timedelay", "initdemand", "kDD"}) {
        Edit edit;
        std::string error;
        ASSERT_TRUE(resolve_target(inputs, name, edit.target, error)) << error;
        edit.how = EditHow::add;
        edit.number = 1;
        apply_edit(inputs, edit);
    }
    // The value cell changes; a line without one becomes "name,value"
    // (a line that is no number reads as 0).
    EXPECT_EQ(inputs.parameters.text,
              "shutoffpercent,1.05,note\r\ntimedelay,1\ninitdemand,1\nkDD,1.03\n");
    Target target;
    std::string error;
    EXPECT_FALSE(resolve_target(inputs, "maxdemand", target, error));
    EXPECT_EQ(error, "maxdemand is line 5 of Interaction.csv, which has 4 lines");
}

TEST(numbertext, readsBackAsTheSameDouble) {
    for (double value : {0.1, 1.0 / 3.0, 2400.0 * 1.1, 1e-300, 5e-324, -0.0, 1e300})
        EXPECT_EQ(std::strtod(number_text(value).c_str(), nullptr), value) << value;
}

// A request of thousands of threads is cut to kMaxBatchThreads (and to the
// samples): more would only be refused by the system.
TEST(batch, threadsAreBounded) {
    struct Case {
        unsigned asked;
        std::size_t samples;
        unsigned used;
    };
    // The smallest of the request, the sample count and kMaxBatchThreads wins: 3000 threads for 10
    // samples gives 10.
    for (const Case& c : {Case{3000, 5000, kMaxBatchThreads}, Case{3000, 10, 10}, Case{4, 100, 4},
                          Case{4294967295u, 1u << 20, kMaxBatchThreads}})
        EXPECT_EQ(batch_threads(c.asked, c.samples), c.used) << c.asked << " " << c.samples;
    // A request of 0 leaves the number to batch_threads, so only its limits are checked.
    EXPECT_GE(batch_threads(0, 100000), 1u);
    EXPECT_LE(batch_threads(0, 100000), kMaxBatchThreads);
}

}  // namespace
}  // namespace depletion
