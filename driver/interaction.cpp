#include "driver/interaction.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "simulation/text_line.h"

namespace depletion {

namespace {

constexpr int kparameters = 24;
constexpr int kechoed = 11;

// A double truncated toward zero as the processor does it: values outside
// the int range (and NaN) give INT_MIN, which C++ leaves undefined.
int truncatetoint(double value) {
    // The bounds lie one beyond the int range and are exclusive, so fractions that truncate into
    // it still convert: 2147483647.9 gives 2147483647. A NaN fails both comparisons and falls
    // through.
    if (value > -2147483649.0 && value < 2147483648.0)
        return static_cast<int>(value);
    return -2147483647 - 1;
}

// The parameter fed by line number counter (0 to 23), timedelay excepted.
double* parameterslot(ModelParameters& p, double* recycle, int counter) {
    // Counter 1 has no case because the caller truncates timedelay itself. It must not be passed
    // here: the default would index recycle at 1 - 19 = -18.
    switch (counter) {
        case 0:
            return &p.shutoffpercent;
        case 2:
            return &p.initdemand;
        case 3:
            return &p.kDD;
        case 4:
            return &p.maxdemand;
        case 5:
            return &p.k1;
        case 6:
            return &p.k2;
        case 7:
            return &p.k3;
        case 8:
            return &p.k4;
        case 9:
            return &p.whendisc;
        case 10:
            return &p.k5;
        case 11:
            return &p.shortfallfloor;
        case 12:
            return &p.warmupyears;
        case 13:
            return &p.demandupper;
        case 14:
            return &p.demandlower;
        case 15:
            return &p.demandrate;
        case 16:
            return &p.demandmidyear;
        case 17:
            return &p.demandq;
        case 18:
            return &p.demandnu;
        default:
            return &recycle[counter - 19];  // lines 19 to 23
    }
}

}  // namespace

namespace {

// Only the position of a line names its parameter; a label that is not the
// parameter's name (a line missing or doubled above it, a typing slip) is
// read as before and noted on the console after the line's echo. A
// byte-order mark before the first label is no part of it.
void note_label(std::ostream& echo, int counter, std::string label) {
    const std::string bom = "\xEF\xBB\xBF";
    if (counter == 0 && label.compare(0, bom.size(), bom) == 0)
        label.erase(0, bom.size());
    const std::string& name = parameter_names()[static_cast<std::size_t>(counter)];
    if (label != name)
        echo << "note: line " << counter + 1 << " of Interaction.csv is labelled '" << label
             << "', not '" << name << "'; its value is read as " << name << '\n';
}

}  // namespace

const std::vector<std::string>& parameter_names() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<std::string> names = {"shutoffpercent",
                                                   "timedelay",
                                                   "initdemand",
                                                   "kDD",
                                                   "maxdemand",
                                                   "k1",
                                                   "k2",
                                                   "k3",
                                                   "k4",
                                                   "whendisc",
                                                   "k5",
                                                   "shortfallfloor",
                                                   "warmupyears",
                                                   "demandupper",
                                                   "demandlower",
                                                   "demandrate",
                                                   "demandmidyear",
                                                   "demandq",
                                                   "demandnu",
                                                   "recyclelag",
                                                   "recyclelow",
                                                   "recyclehigh",
                                                   "recyclerate",
                                                   "recyclemidyear"};
    return names;
}

ParameterFile read_parameter_file(const std::string& path, std::ostream& echo) {
    // A folder opens as a stream on some systems but has no lines to read.
    std::error_code error;
    std::ifstream in;
    if (!std::filesystem::is_directory(path, error))
        in.open(path);
    if (!in.is_open())
        return ParameterFile{};
    return read_parameters(in, echo);
}

void set_parameter(ModelParameters& params, std::size_t line, double value) {
    if (line == 1) {
        params.timedelay = truncatetoint(value);
        return;
    }
    if (line >= 19) {
        params.recycling[line - 18] = value;  // the list's first entry is always 0
        return;
    }
    double recycle[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    *parameterslot(params, recycle, static_cast<int>(line)) = value;
}

ParameterFile read_parameters(std::istream& in, std::ostream& echo) {
    ParameterFile file;
    ModelParameters& p = file.params;
    double recycle[5] = {0.0, 0.0, 0.0, 0.0, 0.0};  // lines 19 to 23
    file.opened = true;
    int counter = 0;
    std::string line;
    // Only the position of a line counts: line k always feeds parameter k.
    while (file.opened && in.good()) {
        std::getline(in, line);
        // The empty text read after a final line end is not a line of its own.
        if (!in.fail() && file.lines < 2147483647)
            ++file.lines;
        drop_carriage_return(line);
        std::string value;
        std::string label;
        bool labelled = false;
        if (!line.empty()) {
            std::vector<std::string> cells = split_cells(line, ',');
            if (cells.size() < 2) {
                echo << "There are issues";
                value = line;
            } else {
                value = std::move(cells[1]);
                label = std::move(cells[0]);
                labelled = true;
            }
        }
        if (counter < kparameters) {
            const double number = cell_number(value);
            if (counter == 1) {
                p.timedelay = truncatetoint(number);
                echo << parameter_names()[1] << ' ' << p.timedelay << '\n';
            } else {
                double& slot = *parameterslot(p, recycle, counter);
                slot = number;
                if (counter < kechoed)
                    echo << parameter_names()[static_cast<std::size_t>(counter)] << ' ' << slot
                         << '\n';
            }
        }
        if (labelled && counter < kparameters)
            note_label(echo, counter, label);
        // Lines after the 24th are read and ignored.
        if (counter < kparameters)
            ++counter;
    }

    p.oilfactor = 1.0;
    p.coalfactor = 1.0;
    p.gasfactor = 1.0;
    p.coalupper = 100.0;
    p.coallower = 29.5;
    p.coalrate = 0.03;
    p.coalmidyear = 1966.0;
    p.coalq = 10.0;
    p.coalnu = 25.0;
    p.gashigh = 27.0;
    p.gaslow = 0.0;
    p.gasrate = 0.03;
    p.gasmidyear = 1960.0;
    p.recycling = {0.0, recycle[0], recycle[1], recycle[2], recycle[3], recycle[4]};
    return file;
}

}  // namespace depletion
