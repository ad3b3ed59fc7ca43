/*
 * Gives the tables their files, header lines and common row shapes. OutputFile reports a lost file
 * once, either when opening or when committing. HeldFile collects text in memory and writes it
 * through an OutputFile in finish(), so a whole group of tables can be filled side by side.
 * open_group_files makes one HeldFile per name, with the header already in it.
 */
#include "driver/table_writer.h"

#include "driver/paths.h"

namespace depletion {

namespace {

void reportlost(std::ostream& console, const std::string& path) {
    console << "doh\n" << path << '\n';
}

}  // namespace

OutputFile::OutputFile(const std::string& path, std::ostream& console)
    : path_(path), console_(console) {
    if (!file_.open(path_))
        reportlost(console_, path_);
}

bool OutputFile::close() {
    // A repeated call gives the first answer again and neither commits nor reports twice.
    if (closed_)
        return complete_;
    closed_ = true;
    // The constructor has already reported this path, so nothing more is printed.
    if (!file_.isopen())
        return complete_ = false;
    const bool written = file_.commit();
    if (!written)
        reportlost(console_, path_);
    return complete_ = written;
}

HeldFile::HeldFile(const std::string& path, std::ostream& console)
    : path_(path), console_(console) {
    // Only tried: the file of that name stays as it is until finish().
    AtomicFile probe;
    opened_ = probe.open(path_);
    complete_ = opened_;
    if (!opened_)
        reportlost(console_, path_);
}

bool HeldFile::finish() {
    if (!opened_)
        return false;
    // Cleared first, so a second finish() returns false and writes nothing.
    opened_ = false;
    OutputFile file(path_, console_);
    file.stream() << text_.str();
    return file.close() && complete_;
}

std::vector<std::unique_ptr<HeldFile>> open_group_files(const std::string& folder,
                                                        const std::set<std::string>& names,
                                                        int firstyear, int lastyear,
                                                        std::ostream& console) {
    std::vector<std::unique_ptr<HeldFile>> files;
    // Without names no folder is made.
    if (!names.empty())
        make_real_folder(folder);
    for (const std::string& name : names) {
        files.push_back(
            std::make_unique<HeldFile>(join_path(folder, safe_file_name(name) + ".csv"), console));
        // Files follow the sorted order of the set, so position n belongs to its nth name.
        write_header(files.back()->stream(), firstyear, lastyear);
    }
    return files;
}

void write_header(std::ostream& out, int firstyear, int lastyear) {
    out << "Continent,Country,Region,Mineral,Type,Number,URR,Peak Year,Peak Rate";
    // The range includes both ends: 1990 to 1992 adds three columns, and a last year before the
    // first adds none.
    for (int year = firstyear; year <= lastyear; ++year)
        out << ',' << year;
    out << '\n';
}

void write_name_cells(std::ostream& out, const std::string& name, int count) {
    for (int i = 0; i < count; ++i)
        write_cell(out, name);
}

void write_year_cells(std::ostream& out, const std::vector<float>& values) {
    for (float value : values)
        write_cell(out, value);
}

int year_count(float minfirstyear, float maxlastyear) {
    // Both years are cut to whole numbers before subtracting, which matches the header: 1990 to
    // 1992 gives 3. A reversed range gives 0, not a negative count.
    const int count = static_cast<int>(maxlastyear) - static_cast<int>(minfirstyear) + 1;
    return count > 0 ? count : 0;
}

NameKind classify_name(const std::string& name) {
    if (name == "demandall")
        return NameKind::demand;
    if (name == "recycle")
        return NameKind::recycle;
    return NameKind::ordinary;
}

void write_world_rows(std::ostream& out, const WorldRows& rows, float minfirstyear) {
    double peakyear = -1.0;
    double peakrate = -1.0;
    aggregate_peak(rows.worldsums, minfirstyear, peakyear, peakrate);
    // The repeated word fills the six name columns from Continent to Number.
    write_name_cells(out, "Production", 6);
    write_cell(out, rows.worldURR);
    write_cell(out, peakyear);
    write_cell(out, peakrate);
    write_year_cells(out, rows.worldsums);
    out << '\n';
    for (const LabelledWorldRow* row : {&rows.recycle, &rows.demand}) {
        // An empty label marks a row that is not wanted.
        if (row->label.empty())
            continue;
        // The label goes out as it stands, so it must already hold every cell before the peak
        // year, with the separators.
        out << row->label;
        write_cell(out, row->peak_year);
        write_cell(out, row->peak_rate);
        write_year_cells(out, row->values);
        out << '\n';
    }
}

}  // namespace depletion
