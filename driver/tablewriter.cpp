/*
 * Writes the comma-separated output tables: the headers, the group totals and the closing rows.
 * Rows go into a stream, either a file opened directly or the in-memory text of a held file, which
 * goes to disk when finish() is called. A file that loses output is reported on standard output
 * and makes close() or finish() return false.
 */
#include "driver/tablewriter.h"

#include <iostream>

#include "driver/paths.h"

namespace depletion {

namespace {

void reportlost(const std::string& path) {
    std::cout << "doh\n" << path << '\n';
}

}  // namespace

outputfile::outputfile(const std::string& path) : path_(path) {
    out_.open(path_, std::ios::out | std::ios::trunc);
    if (!out_.is_open())
        reportlost(path_);
}

outputfile::~outputfile() {
    close();
}

bool outputfile::close() {
    if (closed_)
        return complete_;
    // Set before anything can fail, so the destructor's close() after an explicit one returns the
    // stored result and does not report the loss twice.
    closed_ = true;
    if (!out_.is_open())
        return complete_ = false;
    // Flushing brings out a write error still hidden in the buffer; the close below is checked as
    // well because it can fail by itself.
    out_.flush();
    bool written = !out_.fail();
    out_.close();
    if (out_.fail())
        written = false;
    if (!written)
        reportlost(path_);
    return complete_ = written;
}

heldfile::heldfile(const std::string& path) : path_(path) {
    // Opening truncates, so an unwritable path is reported here, and an old file of that name is
    // emptied before finish() writes the text.
    outputfile file(path_);
    opened_ = file.isopen();
    complete_ = file.close();
}

bool heldfile::finish() {
    if (!opened_)
        return false;
    // A second call returns false and does not write again.
    opened_ = false;
    outputfile file(path_);
    file.stream() << text_.str();
    return file.close() && complete_;
}

groupfiles opengroupfiles(const std::string& folder, const std::set<std::string>& names,
                          int firstyear, int lastyear, std::size_t years) {
    groupfiles groups;
    // The set is sorted, so names, sums, URR and files share one index in name order.
    groups.names.assign(names.begin(), names.end());
    groups.sums.assign(groups.names.size(), std::vector<float>(years, 0.0f));
    groups.URR.assign(groups.names.size(), 0.0f);
    if (!groups.names.empty())
        makefolders(folder);
    for (const std::string& name : groups.names) {
        groups.files.push_back(
            std::make_unique<heldfile>(joinpath(folder, safefilename(name) + ".csv")));
        writeheader(groups.files.back()->stream(), firstyear, lastyear);
    }
    return groups;
}

void writeheader(std::ostream& out, int firstyear, int lastyear) {
    out << "Continent,Country,Region,Mineral,Type,Number,URR,Peak Year,Peak Rate";
    for (int year = firstyear; year <= lastyear; ++year)
        out << ',' << year;
    out << '\n';
}

void writenamecells(std::ostream& out, const std::string& name, int count) {
    for (int i = 0; i < count; ++i)
        writecell(out, name);
}

void writeyearcells(std::ostream& out, const std::vector<float>& values) {
    for (float value : values)
        writecell(out, value);
}

void writegrouptotal(std::ostream& own, std::ostream& table, const std::string& name, float total,
                     const std::vector<float>& sums, float minfirstyear) {
    float peakyear = -1.0f;
    float peakrate = -1.0f;
    aggregatepeak(sums, minfirstyear, peakyear, peakrate);
    // Demand and recycle totals go only to their own file; ordinary names also get a row in the
    // shared table.
    const bool ordinary = classifyname(name) == nametype::ordinary;
    for (std::ostream* out : {&own, ordinary ? &table : nullptr}) {
        if (out == nullptr)
            continue;
        writenamecells(*out, name, 6);
        writecell(*out, total);
        writecell(*out, peakyear);
        writecell(*out, peakrate);
        writeyearcells(*out, sums);
        *out << '\n';
    }
}

int yearcount(float minfirstyear, float maxlastyear) {
    // Both ends are truncated before subtracting: 1990.5 to 1992.9 gives 1992 - 1990 + 1 = 3.
    const int count = static_cast<int>(maxlastyear) - static_cast<int>(minfirstyear) + 1;
    return count > 0 ? count : 0;
}

nametype classifyname(const std::string& name) {
    if (name == "demandall")
        return nametype::demand;
    if (name == "recycle")
        return nametype::recycle;
    return nametype::ordinary;
}

void writeclosingrows(std::ostream& out, const closingrows& rows, float minfirstyear) {
    double peakyear = -1.0;
    double peakrate = -1.0;
    aggregatepeak(rows.worldsums, minfirstyear, peakyear, peakrate);
    writenamecells(out, "Production", 6);
    writecell(out, rows.worldURR);
    writecell(out, peakyear);
    writecell(out, peakrate);
    writeyearcells(out, rows.worldsums);
    out << '\n';
    if (!rows.recyclelabel.empty()) {
        // The label is written as it stands, so it must bring its own commas and fill the seven
        // columns before Peak Year.
        out << rows.recyclelabel;
        writecell(out, rows.recyclepeakyear);
        writecell(out, rows.recyclepeakrate);
        writeyearcells(out, rows.recyclevalues);
        out << '\n';
    }
    if (!rows.demandlabel.empty()) {
        out << rows.demandlabel;
        writecell(out, rows.demandpeakyear);
        writecell(out, rows.demandpeakrate);
        writeyearcells(out, rows.demandvalues);
        out << '\n';
    }
}

}  // namespace depletion
