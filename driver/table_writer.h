#pragma once
// The conventions every output table shares: a header of the six name
// columns, URR, Peak Year, Peak Rate and one column per year; data rows whose
// every cell ends with a comma; numbers in the default stream format.

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/atomic_file.h"

namespace depletion {

// An output file, written whole or not at all (atomic_file.h). A file that
// cannot be opened, written, closed or put in place prints "doh" and its
// path on the console (the run's standard output) and counts as lost
// output; the file of that name is then left as it was. A file never closed
// (a run ended by an error while writing it) is not put in place.
class OutputFile {
  public:
    OutputFile(const std::string& path, std::ostream& console);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    bool isopen() const { return file_.isopen(); }
    std::ostream& stream() { return file_.stream(); }
    // Closes the file and puts it in place; false (and "doh" with the path)
    // when anything was lost. A file that never opened was reported when it
    // failed to open.
    bool close();
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::ostream& console_;
    AtomicFile file_;
    bool closed_ = false;
    bool complete_ = false;
};

// An output file that stays open, in effect, while other files are written:
// whether it can be written is tried (and so reported when it cannot be) at
// once, its text is built in memory and the whole text is written by
// finish(). The bytes are those of a file held open, without holding one
// descriptor per file.
class HeldFile {
  public:
    HeldFile(const std::string& path, std::ostream& console);
    bool isopen() const { return opened_; }
    std::ostream& stream() { return text_; }
    // Writes the text; false when the file never opened or anything was lost.
    bool finish();

  private:
    std::string path_;
    std::ostream& console_;
    bool opened_ = false;
    bool complete_ = false;
    std::ostringstream text_;
};

void write_header(std::ostream& out, int firstyear, int lastyear);

// The files of one family of groups (continents, or minerals): one file per
// name, in name order, all opened with their header before any row is written.
std::vector<std::unique_ptr<HeldFile>> open_group_files(const std::string& folder,
                                                        const std::set<std::string>& names,
                                                        int firstyear, int lastyear,
                                                        std::ostream& console);

template <class T>
void write_cell(std::ostream& out, const T& value) {
    out << value << ',';
}

// The name written into count name cells in a row.
void write_name_cells(std::ostream& out, const std::string& name, int count);

// Cells of a year vector, one per year column.
void write_year_cells(std::ostream& out, const std::vector<float>& values);

// Number of year columns: trunc(minfirstyear) to trunc(maxlastyear) inclusive.
int year_count(float minfirstyear, float maxlastyear);

// Peak of an aggregate year vector: the first column is taken, then a column
// replaces the peak only with a strictly greater value (or while the peak
// rate is still exactly -1), so among equal greatest values the earliest
// year wins. The year of column c is c + minfirstyear. T is the precision in
// which the aggregate keeps its peak (float or double); both start at -1.
template <class T>
void aggregate_peak(const std::vector<float>& sums, float minfirstyear, T& peakyear, T& peakrate) {
    peakyear = -1;
    peakrate = -1;
    for (std::size_t c = 0; c < sums.size(); ++c) {
        if (peakrate == -1 || sums[c] > peakrate) {
            peakrate = sums[c];
            peakyear = static_cast<float>(c) + minfirstyear;
        }
    }
}

// A closing row that carries a series of its own (Recycle or Demand): its
// label cells, the peak and the values of the member it comes from.
struct LabelledWorldRow {
    std::string label;  // "Demand," seven times once the demand is seen; empty: no row
    std::vector<float> values;
    float peak_year = -1.0f;
    float peak_rate = -1.0f;
};

// The world accumulators behind the three closing rows of an aggregate
// table: Production (the ordinary names), Recycle and Demand (the names
// "recycle" and "demandall").
struct WorldRows {
    double worldURR = 0.0;
    std::vector<float> worldsums;  // one per year column
    LabelledWorldRow recycle;
    LabelledWorldRow demand;
};

enum class NameKind { ordinary, demand, recycle };
// "demandall" and "recycle" carry the demand and recycling series.
NameKind classify_name(const std::string& name);

// Production row, then the Recycle and Demand rows when their labels are set.
void write_world_rows(std::ostream& out, const WorldRows& rows, float minfirstyear);

}  // namespace depletion
