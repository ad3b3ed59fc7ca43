// Bad input, faults of the file system and runs that cannot end, each tried
// on the real program. Every case writes a run folder of its own (a small
// clean one, changed as the case says), runs "depletion" on it with a time
// limit and checks the exit status, the key messages and the files written.
// Every case also checks what no input may cause: a crash, a hang, a
// sanitizer report, or a file written anywhere but under Outputs/.
//
// The bounds that stop a run that cannot end (10,000 simulated years, 10^7
// mines or wells, lives of 10,000 years) are described in docs/reliability.md.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "simulation/year_loop.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;
using depletion::testing::ProgramResult;
using depletion::testing::read_file;
using depletion::testing::run_command;
using depletion::testing::run_program;
using depletion::testing::ScratchFolder;
using depletion::testing::write_file;

namespace {

// ------------------------------------------------------------ the run folder

const std::vector<std::pair<std::string, std::string>> kparameters = {{"shutoffpercent", "0.1"},
                                                                      {"timedelay", "0"},
                                                                      {"initdemand", "1"},
                                                                      {"kDD", "0.02"},
                                                                      {"maxdemand", "3"},
                                                                      {"k1", "0.1"},
                                                                      {"k2", "0.1"},
                                                                      {"k3", "0.05"},
                                                                      {"k4", "0.1"},
                                                                      {"whendisc", "0.05"},
                                                                      {"k5", "0.05"},
                                                                      {"shortfallfloor", "0.1"},
                                                                      {"warmupyears", "5"},
                                                                      {"demandupper", "60"},
                                                                      {"demandlower", "1"},
                                                                      {"demandrate", "0.05"},
                                                                      {"demandmidyear", "1970"},
                                                                      {"demandq", "1"},
                                                                      {"demandnu", "1"},
                                                                      {"recyclelag", "10"},
                                                                      {"recyclelow", "0"},
                                                                      {"recyclehigh", "0.05"},
                                                                      {"recyclerate", "0.05"},
                                                                      {"recyclemidyear", "2000"}};

const std::string kfieldheader =
    "Continent,Country,Region,Mineral,Type,Number,startyear,wellsscale,rampup,peakfraction,"
    "declinefraction,URRexponent,maxwellURR,totalwells,numberfields,sizeshape,resourceURR,"
    "endyear,capacity,changeyear,newwellsscale,newcapacity,disrstart,disrend,disrfactor";
const std::string kmineheader =
    "Continent,Country,Region,Mineral,Type,Number,startyear,earlypeak,latepeak,earlylife,"
    "latelife,peakmidyear,peaksteepness,discrate,rampup,upgradeyears,resourceURR,endyear,"
    "capacity,changeyear,newdiscrate,newcapacity,disrstart,disrend,disrfactor";
const std::vector<std::string> kfieldrows = {
    "NorthAmerica,USA,Texas,Oil,Conventional,1,1900,200,1,0.1,0.5,0.6,2,2000,8,2,1500,NA,NA",
    "MiddleEast,SaudiArabia,East,Oil,Conventional,1,1940,100,1,0.12,0.5,0.6,5,800,5,2,2500,NA,"
    "40,1990,80,NA"};
const std::vector<std::string> kminerows = {
    "Asia,China,Shanxi,Coal,Underground,1,1900,0.2,2,40,30,1980,0.05,8,3,5,3000,NA,NA",
    "Europe,UK,Yorkshire,Coal,Underground,1,1850,0.1,1,50,30,1950,0.05,6,2,5,600,NA,NA,NA,NA,"
    "NA,1984,1985,0.5"};
const std::string kfirstfield = "NorthAmerica+USA+Texas+Oil+Conventional+1";
const std::string kfirstmine = "Asia+China+Shanxi+Coal+Underground+1";

// The three input files as lines; a file that is nullopt is not written.
struct inputs {
    std::optional<std::vector<std::string>> interaction;
    std::optional<std::vector<std::string>> mine;
    std::optional<std::vector<std::string>> field;
    std::string eol = "\n";
    std::string bom[3];  // put before Interaction.csv, Mine.csv, Field.csv
};

inputs cleaninputs() {
    inputs in;
    in.interaction.emplace();
    for (const auto& [label, value] : kparameters)
        in.interaction->push_back(label + "," + value);
    in.mine = std::vector<std::string>{kmineheader};
    in.mine->insert(in.mine->end(), kminerows.begin(), kminerows.end());
    in.field = std::vector<std::string>{kfieldheader};
    in.field->insert(in.field->end(), kfieldrows.begin(), kfieldrows.end());
    return in;
}

void writeinputs(const fs::path& run, const inputs& in) {
    const auto put = [&](const char* name, const std::optional<std::vector<std::string>>& lines,
                         const std::string& bom) {
        if (!lines)
            return;
        std::string text = bom;
        for (const std::string& line : *lines)
            text += line + in.eol;
        write_file(run / "Inputs" / name, text);
    };
    fs::create_directories(run / "Inputs");
    put("Interaction.csv", in.interaction, in.bom[0]);
    put("Mine.csv", in.mine, in.bom[1]);
    put("Field.csv", in.field, in.bom[2]);
}

// Cell `cell` of a comma-separated row replaced (the row grows when short).
std::string withcell(const std::string& row, std::size_t cell, const std::string& value) {
    std::vector<std::string> cells;
    std::stringstream text(row);
    for (std::string c; std::getline(text, c, ',');)
        cells.push_back(c);
    if (cells.size() <= cell)
        cells.resize(cell + 1, "NA");
    cells[cell] = value;
    std::string out = cells[0];
    for (std::size_t i = 1; i < cells.size(); ++i)
        out += "," + cells[i];
    return out;
}

// ------------------------------------------------------------ running it

// Every entry below a folder, symbolic links not followed: regular files with
// their contents, folders and links by kind.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path& p = it->path();
        const std::string name = p.lexically_relative(root).generic_string();
        const fs::file_status st = fs::symlink_status(p);
        if (fs::is_symlink(st))
            entries[name] = "link " + fs::read_symlink(p).string();
        else if (fs::is_directory(st))
            entries[name] = "folder";
        else if (fs::is_regular_file(st))
            entries[name] = read_file(p);
        else
            entries[name] = "other";
    }
    return entries;
}

std::map<std::string, std::string> below(const std::map<std::string, std::string>& entries,
                                         const std::string& prefix) {
    std::map<std::string, std::string> inside;
    for (const auto& [name, what] : entries)
        if (name.compare(0, prefix.size(), prefix) == 0)
            inside[name.substr(prefix.size())] = what;
    return inside;
}

// The clean run folder's standard output and Outputs/ tree.
struct cleanresult {
    std::string out;
    std::map<std::string, std::string> outputs;
};

const cleanresult& cleanrun() {
    static const cleanresult clean = [] {
        const ScratchFolder scratch;
        writeinputs(scratch.path() / "run", cleaninputs());
        const ProgramResult r = run_program(scratch.path(), "run", {"", 120});
        EXPECT_EQ(r.status, 0) << r.err;
        return cleanresult{r.out, snapshot(scratch.path() / "run" / "Outputs")};
    }();
    return clean;
}

// ------------------------------------------------------------ the cases

enum class written {
    nothing,    // no Outputs/ folder at all
    something,  // Raw_Summary.csv, with the years simulated
    same,       // standard output and Outputs/ byte for byte as for the clean folder
    whole,      // each file there is byte for byte the clean run's (some may be lost)
    any         // not looked at (the file system was changed under the run)
};

// Exit status 0 with nothing on standard error, or 2 with every line of
// standard error saying why the run was stopped: for inputs whose run may
// or may not end, depending on what the model makes of them.
constexpr int kendsorstops = -2;

using preparer = std::function<std::string(const fs::path& scratch)>;

struct badcase {
    std::string name;
    std::function<void(inputs&)> change;  // from the clean inputs
    int status = 0;
    std::vector<std::string> out;  // must appear in standard output
    std::vector<std::string> err;  // must appear in standard error
    written outputs = written::something;
    // Sets up the file system after the inputs are written; returns the
    // command the program runs under, or "skip: why".
    preparer prepare;
    std::string folder = "run";  // the argument, relative to the scratch folder
    int seconds = 300;

    badcase& says(const std::string& text) {
        out.push_back(text);
        return *this;
    }
    badcase& warns(const std::string& text) {
        err.push_back(text);
        return *this;
    }
    // Standard output is the run folder line and nothing else.
    badcase& saysonly() {
        only_folder_line = true;
        return *this;
    }
    bool only_folder_line = false;
    // A stopped run's tables: the year of their last column (the year after
    // the last step, the demand series' last point) and at most this many
    // bytes in Outputs/ (0: not checked).
    std::string lastcolumn;
    std::size_t maxbytes = 0;
    badcase& endsin(const std::string& year, std::size_t bytes) {
        lastcolumn = year;
        maxbytes = bytes;
        return *this;
    }
    badcase& writes(written what) {
        outputs = what;
        return *this;
    }
    badcase& under(preparer p) {
        prepare = std::move(p);
        return *this;
    }
    badcase& in(const std::string& f) {
        folder = f;
        return *this;
    }
};

badcase bad(const std::string& name, int status, std::function<void(inputs&)> change = nullptr) {
    badcase c;
    c.name = name;
    c.status = status;
    c.change = std::move(change);
    return c;
}

// The namespace and mount commands of a tmpfs mounted for the run alone
// (root, or a user namespace); "skip: ..." where this system allows neither.
std::string tmpfswrapper(const fs::path& scratch, const std::string& options,
                         const std::string& target) {
    const std::string unshare = ::geteuid() == 0 ? "unshare -m" : "unshare -rm";
    fs::create_directories(scratch / "probe");
    const ProgramResult probe =
        run_command(scratch, unshare + " sh -c 'mount -t tmpfs -o size=4k tmpfs probe'");
    fs::remove(scratch / "probe");
    if (probe.status != 0)
        return "skip: this system lets no test mount a tmpfs (" + unshare + ")";
    write_file(scratch / "mount.sh", "mount -t tmpfs -o " + options + " tmpfs '" + target +
                                         "' || exit 99\nexec \"$@\"\n");
    return unshare + " sh mount.sh";
}

// A symbolic link to /dev/full in place of one output file. Writing through
// it would fail with "no space left on device"; the run replaces the link
// with the file instead.
std::function<std::string(const fs::path&)> fulldevice(const std::string& file) {
    return [file](const fs::path& scratch) -> std::string {
        if (!fs::exists("/dev/full"))
            return "skip: no /dev/full here";
        const fs::path link = scratch / "run" / "Outputs" / file;
        fs::create_directories(link.parent_path());
        fs::create_symlink("/dev/full", link);
        return "";
    };
}

// A run folder path of about `length` characters: folders of 100 characters.
std::string longfolder(std::size_t length) {
    std::string path;
    while (path.size() + 101 < length)
        path += std::string(100, 'd') + "/";
    path += std::string(length - path.size(), 'r');
    return path;
}

std::string doh(const std::string& file) {
    return "doh\nrun/Outputs/" + file + "\n";
}

std::vector<badcase> namedcases() {
    using in = inputs;
    const std::string stop = "; stopped after the year ";
    const std::string bom = "\xEF\xBB\xBF";
    std::vector<badcase> c;

    // Line ends and byte-order marks.
    c.push_back(bad("CrLfLineEnds", 0, [](in& i) { i.eol = "\r\n"; }).writes(written::same));
    c.push_back(bad("ByteOrderMarkInInteractionLabel", 0, [bom](in& i) {
                    i.bom[0] = bom;
                }).writes(written::same));
    c.push_back(bad("ByteOrderMarkInTableHeaders", 0, [bom](in& i) {
                    i.bom[1] = i.bom[2] = bom;
                }).writes(written::same));

    // The parameter file.
    c.push_back(bad("InteractionMissing", 2, [](in& i) { i.interaction.reset(); })
                    .warns("depletion: cannot read run/Inputs/Interaction.csv\n")
                    .writes(written::nothing));
    c.push_back(bad("InteractionEmpty", 2, [](in& i) { i.interaction->clear(); })
                    .warns("depletion: run/Inputs/Interaction.csv holds 0 lines; it needs 24")
                    .saysonly()
                    .writes(written::nothing));
    c.push_back(bad("Interaction23Lines", 2, [](in& i) { i.interaction->pop_back(); })
                    .warns("depletion: run/Inputs/Interaction.csv holds 23 lines; it needs 24")
                    .saysonly()
                    .writes(written::nothing));
    c.push_back(bad("Interaction5LinesEchoesNothing", 2, [](in& i) { i.interaction->resize(5); })
                    .warns("depletion: run/Inputs/Interaction.csv holds 5 lines; it needs 24")
                    .saysonly()
                    .writes(written::nothing));
    c.push_back(bad("InteractionIsAFolder", 2, [](in& i) { i.interaction.reset(); })
                    .under([](const fs::path& s) {
                        fs::create_directories(s / "run/Inputs/Interaction.csv");
                        return std::string();
                    })
                    .warns("depletion: cannot read run/Inputs/Interaction.csv\n")
                    .writes(written::nothing));
    c.push_back(bad("Interaction30Lines", 0, [](in& i) {
                    i.interaction->resize(30, "extra,999");
                }).writes(written::same));
    c.push_back(bad("InteractionEmptyLineSetsItsParameterToZero", 0, [](in& i) {
                    (*i.interaction)[5] = "";
                }).says("\nk1 0\nk2 0.1\n"));
    c.push_back(bad("InteractionLineWithoutComma", 0, [](in& i) {
                    (*i.interaction)[3] = "0.02";
                }).says("There are issueskDD 0.02\n"));
    // A label that is not its line's parameter: read by position as before,
    // noted after the line's echo (a line missing or doubled above it).
    c.push_back(
        bad("InteractionLabelNotTheParameter", 0,
            [](in& i) {
                (*i.interaction)[3] = "kD,0.02";
                (*i.interaction)[14] = "demandupper,1";
            })
            .says("\nkDD 0.02\nnote: line 4 of Interaction.csv is labelled 'kD', not 'kDD'; "
                  "its value is read as kDD\nmaxdemand ")
            .says("\nnote: line 15 of Interaction.csv is labelled 'demandupper', not "
                  "'demandlower'; its value is read as demandlower\n"));
    c.push_back(bad("InteractionNonNumericValue", 0, [](in& i) {
                    (*i.interaction)[3] = "kDD,abc";
                }).says("\nkDD 0\n"));
    c.push_back(bad("InteractionHexadecimalTimedelay", 0, [](in& i) {
                    (*i.interaction)[1] = "timedelay,0x3";
                }).says("\ntimedelay 3\n"));
    c.push_back(
        bad("InteractionHugeTimedelay", 2, [](in& i) { (*i.interaction)[1] = "timedelay,1e308"; })
            .warns("depletion: " + kfirstfield +
                   ": its start year 1900 (with timedelay -2147483648) lies beyond the "
                   "years a run can step; nothing simulated\n")
            .writes(written::nothing));

    // Recycling lags between 0 and 1 year read the last finished year.
    for (const auto& [name, lag] : std::vector<std::pair<std::string, std::string>>{
             {"Half", "0.5"}, {"Tiny", "1e-16"}, {"E300", "1e-300"}, {"Subnormal", "4.9e-324"}})
        c.push_back(bad("RecycleLag" + name, 0,
                        [lag](in& i) { (*i.interaction)[19] = "recyclelag," + lag; }));

    // The resource tables.
    // A table that is not there: the run goes on without it and says so in
    // one line of standard output (a table left out by mistake).
    c.push_back(bad("MineTableMissing", 0, [](in& i) { i.mine.reset(); })
                    .says("\nnote: run/Inputs/Mine.csv is missing; the run has no mine "
                          "resources\n"));
    c.push_back(bad("FieldTableMissing", 0, [](in& i) { i.field.reset(); })
                    .says("\nnote: run/Inputs/Field.csv is missing; the run has no field "
                          "resources\n"));
    c.push_back(bad("MineTableEmpty", 0, [](in& i) { i.mine->clear(); }));
    c.push_back(bad("FieldTableEmpty", 0, [](in& i) { i.field->clear(); }));
    c.push_back(bad("MineTableHeaderOnly", 0, [](in& i) { i.mine->resize(1); }));
    c.push_back(bad("FieldTableHeaderOnly", 0, [](in& i) { i.field->resize(1); }));
    c.push_back(bad("BothTablesEmpty", 2,
                    [](in& i) {
                        i.mine->clear();
                        i.field->resize(1);
                    })
                    .warns("depletion: no resource to simulate: neither run/Inputs/Mine.csv nor "
                           "run/Inputs/Field.csv has an accepted row\n")
                    .writes(written::nothing));
    c.push_back(bad("OnlyRejectedRows", 2,
                    [](in& i) {
                        (*i.mine)[1] = "a,b,c";
                        (*i.mine)[2] = withcell(kminerows[1], 12, "");
                        (*i.field)[1] = withcell(kfieldrows[0], 3, "");
                        i.field->pop_back();
                    })
                    .says("19 0\nissues exist\n")
                    .warns("depletion: no resource to simulate")
                    .writes(written::nothing));
    c.push_back(bad("EmptyLinesInTables", 0, [](in& i) {
                    i.mine->insert(i.mine->begin() + 1, "");
                    i.mine->push_back("");
                    i.field->insert(i.field->begin() + 2, "");
                    i.field->insert(i.field->end(), 3, "");
                }).writes(written::same));
    c.push_back(bad("RowsWithExtraCells", 0, [](in& i) {
                    (*i.field)[1] += ",NA,NA,NA,1950,1952,0.5,1960,1961,0.9,7,8";
                    (*i.mine)[1] += ",NA,NA,NA,1950,1952,0.5,x,y,z,1,2,3,4";
                }).says("\n30 1\n"));
    c.push_back(bad("ShortRowRejected", 0, [](in& i) {
                    (*i.field)[1] = "a,b,c,d,e,f,1900";
                }).says("\n7 0\nissues exist\n"));
    c.push_back(bad("QuotedCellWithComma", kendsorstops, [](in& i) {
                    (*i.field)[1] = "\"North, America\"," + kfieldrows[0].substr(13);
                }).says("\n20 1\n"));
    c.push_back(bad("NulAndBinaryBytes", 0, [](in& i) {
                    i.field->push_back(std::string("a\0b,\xff\xfe,", 7) + std::string(40, ','));
                    (*i.interaction)[2] = std::string("initdemand,1\0junk", 17);
                }).says("\n43 0\nissues exist\n"));
    c.push_back(bad("VeryLongLine", 0, [](in& i) {
                    i.field->push_back(std::string(1 << 20, 'x') + ",1");
                }).says("\n2 0\nissues exist\n"));

    // Text in UTF-16 (an editor's "Unicode" export), with or without a
    // byte-order mark, is refused before anything is echoed.
    const std::string utf8 =
        " is UTF-16 text (an editor's \"Unicode\" export), which the program "
        "cannot read: save it as UTF-8 and run again\n";
    c.push_back(bad("Utf16LittleEndianInteraction", 2, [](in& i) { i.interaction.reset(); })
                    .under([](const fs::path& s) {
                        std::string text = "\xFF\xFE";
                        for (const auto& [label, value] : kparameters)
                            for (char ch : label + "," + value + "\r\n")
                                text += std::string{ch, '\0'};
                        write_file(s / "run/Inputs/Interaction.csv", text);
                        return std::string();
                    })
                    .warns("depletion: run/Inputs/Interaction.csv" + utf8)
                    .saysonly()
                    .writes(written::nothing));
    c.push_back(bad("Utf16BigEndianFieldTableWithoutMark", 2, [](in& i) { i.field.reset(); })
                    .under([](const fs::path& s) {
                        std::string text;
                        for (const std::string& line : {kfieldheader, kfieldrows[0]})
                            for (char ch : line + "\n")
                                text += std::string{'\0', ch};
                        write_file(s / "run/Inputs/Field.csv", text);
                        return std::string();
                    })
                    .warns("depletion: run/Inputs/Field.csv" + utf8)
                    .saysonly()
                    .writes(written::nothing));
    c.push_back(bad("Utf16MineTable", 2, [](in& i) { i.bom[1] = "\xFE\xFF"; })
                    .warns("depletion: run/Inputs/Mine.csv" + utf8)
                    .saysonly()
                    .writes(written::nothing));
    // A line over 4 MiB (here of commas, which would cost gigabytes once cut
    // into cells) is refused; the 1 MiB line above is taken.
    c.push_back(bad("LineOverFourMebibytesRefused", 2,
                    [](in& i) { i.field->push_back(std::string((1 << 22) + 1, ',')); })
                    .warns("depletion: run/Inputs/Field.csv: line 4 is longer than 4194304 bytes")
                    .saysonly()
                    .writes(written::nothing));
    c.push_back(bad("InteractionLineOverFourMebibytesRefused", 2,
                    [](in& i) { (*i.interaction)[7] += std::string(5 << 20, ','); })
                    .warns("depletion: run/Inputs/Interaction.csv: line 8 is longer than 4194304 "
                           "bytes")
                    .saysonly()
                    .writes(written::nothing));

    // Names that are no file names.
    c.push_back(bad("NamesWithSlashesDotsAndPercent", 0, [](in& i) {
        (*i.field)[1] = "../../..,..,a\\b,50%,.,/etc/passwd" +
                        kfieldrows[0].substr(kfieldrows[0].find(",1900"));
    }));
    c.push_back(bad("NameWithPlusSign", 0, [](in& i) {
                    (*i.mine)[1] = "Asia,China+India" + kminerows[0].substr(10);
                }).says("odd the title is wrong: Asia+China+India+Shanxi+Coal+Underground+1\n"));
    c.push_back(bad("NameTooLongForAFileName", 1, [](in& i) {
                    (*i.mine)[1] = std::string(300, 'n') + kminerows[0].substr(4);
                }).says("doh\nrun/Outputs/Raw_Outputs/" + std::string(300, 'n')));

    // Run folders with long paths.
    c.push_back(bad("RunFolderOf300Characters", 0).in(longfolder(300)));
    c.push_back(bad("RunFolderOf2000Characters", 0).in(longfolder(2000)));

    // Output folders that cannot be written, and full disks: the lost files
    // are named, the rest is written, the exit status is 1.
    c.push_back(bad("FileInPlaceOfRawOutputs", 2)
                    .under([](const fs::path& s) {
                        write_file(s / "run/Outputs/Raw_Outputs", "a file, not a folder\n");
                        return std::string();
                    })
                    .warns("depletion: run/Outputs/Raw_Outputs is not a folder: move it away and "
                           "run again\n")
                    .saysonly()
                    .writes(written::any));
    c.push_back(bad("FileInPlaceOfOutputs", 2)
                    .under([](const fs::path& s) {
                        write_file(s / "run/Outputs", "a file, not a folder\n");
                        return std::string();
                    })
                    .warns("depletion: run/Outputs is not a folder: move it away and run again\n")
                    .saysonly()
                    .writes(written::any));
    c.push_back(bad("ReadOnlyCountriesFolder", 1)
                    .under([](const fs::path& s) {
                        fs::create_directories(s / "run/Outputs/Countries");
                        return tmpfswrapper(s, "ro", "run/Outputs/Countries");
                    })
                    .says(doh("Countries/China.csv")));
    c.push_back(bad("FullDiskTinyTmpfs", 1)
                    .under([](const fs::path& s) {
                        fs::create_directories(s / "run/Outputs");
                        return tmpfswrapper(s, "size=8k", "run/Outputs");
                    })
                    .says("doh\nrun/Outputs/")
                    .writes(written::any));
    const std::vector<std::string> lost = {"Raw_Summary.csv",  "Raw_Outputs/" + kfirstmine + ".csv",
                                           "Countries.csv",    "Continents/Asia.csv",
                                           "Countries/UK.csv", "Minerals/Coal.csv",
                                           "Minerals.csv"};
    for (const std::string& file : lost) {
        std::string name = "LinkToDevFullReplaced_" + file;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        c.push_back(bad(name, 0).under(fulldevice(file)).writes(written::same));
    }
    // A link to a file of the user's: the link is replaced, the file (outside
    // Outputs/, so checked unchanged) is never written.
    c.push_back(bad("LinkToAFileOutsideReplaced", 0)
                    .under([](const fs::path& s) {
                        write_file(s / "precious.txt", "the user's own file\n");
                        fs::create_directories(s / "run/Outputs/Raw_Outputs");
                        fs::create_symlink("../../precious.txt", s / "run/Outputs/Minerals.csv");
                        fs::create_symlink("../../../precious.txt",
                                           s / "run/Outputs/Raw_Outputs" / (kfirstmine + ".csv"));
                        return std::string();
                    })
                    .writes(written::same));
    // A link or a file in place of a folder below Outputs/ is refused before
    // anything is written; the folder it points to stays as it is.
    for (const char* folder : {"Countries", "Continents", "Minerals", "Raw_Outputs"}) {
        const std::string f = folder;
        c.push_back(bad(std::string("LinkedFolderRefused_") + folder, 2)
                        .under([f](const fs::path& s) {
                            fs::create_directories(s / "elsewhere");
                            write_file(s / "elsewhere/China.csv", "the user's own file\n");
                            fs::create_directories(s / "run/Outputs");
                            fs::create_symlink("../../elsewhere", s / "run/Outputs" / f);
                            return std::string();
                        })
                        .warns("depletion: run/Outputs/" + f +
                               " is a symbolic link; the outputs are written only into real "
                               "folders below Outputs/")
                        .saysonly()
                        .writes(written::any));
    }
    // A file size limit (the shell's ulimit -f, its signal ignored as a
    // batch system may do): every write past it fails. The files that could
    // not be written whole are named and absent; every file that is there is
    // whole (the harness compares each with the clean run's).
    c.push_back(bad("FileSizeLimitLosesWholeFilesOnly", 1)
                    .under([](const fs::path&) {
                        return std::string(
                            "sh -c 'trap \"\" XFSZ; ulimit -f 16; exec \"$0\" \"$@\"'");
                    })
                    .says("doh\nrun/Outputs/")
                    .writes(written::whole));

    // Runs that cannot end are stopped; what they simulated is written.
    c.push_back(bad("FieldCapacityBelowOneWell", 2,
                    [](in& i) { (*i.field)[1] = withcell(kfieldrows[0], 18, "0.01"); })
                    .warns("depletion: " + kfirstfield + ": ")
                    .warns("is its capacity 0.01 below what one well needs?")
                    .warns(stop));
    c.push_back(bad("MineCapacityBelowOneMine", 2,
                    [](in& i) { (*i.mine)[1] = withcell(kminerows[0], 18, "0.01"); })
                    .warns("depletion: " + kfirstmine + ": ")
                    .warns("is its capacity 0.01 below what one mine needs?")
                    .warns(stop));
    c.push_back(bad("ChangeLowersMineCapacity", 2,
                    [](in& i) { (*i.mine)[1] = kminerows[0] + ",1950,NA,0.01"; })
                    .warns("depletion: " + kfirstmine + ": ")
                    .warns(stop));
    c.push_back(bad("ChangeLowersFieldCapacity", 2,
                    [](in& i) { (*i.field)[1] = kfieldrows[0] + ",1950,NA,0.01"; })
                    .warns("depletion: " + kfirstfield + ": ")
                    .warns(stop));
    c.push_back(bad("ResourceStartingFarInTheFuture", 2,
                    [](in& i) { (*i.field)[2] = withcell(kfieldrows[1], 6, "50000"); })
                    .warns("depletion: MiddleEast+SaudiArabia+East+Oil+Conventional+1: starts in "
                           "the year 50000, more than 10000 years after the first year; stopped "
                           "after the year 11849\n"));
    c.push_back(bad("StartYearNotAYear", 2,
                    [](in& i) { (*i.mine)[2] = withcell(kminerows[1], 6, "1e300"); })
                    .warns("depletion: Europe+UK+Yorkshire+Coal+Underground+1: its start year "
                           "1e+300 (with timedelay 0) lies beyond the years a run can step; "
                           "nothing simulated\n")
                    .writes(written::nothing));
    // A resource waiting to start far beyond the simulated years: the run is
    // stopped after 10,000 years and its tables end with the year after the
    // last step, not at the waiting resource's first point (a timedelay of
    // 4,000,000 once wrote 2.1 GB of empty year columns over 50 s). The
    // last column and the size were read off the run by hand: the first
    // year is the earliest start year (1900 without the UK mine, else
    // 1850), 10,000 steps, then the demand of the next year; 6 series of
    // 10,001 years are some 2.5 MB of tables.
    c.push_back(bad("MineStartingInTheYear1e9", 2,
                    [](in& i) { (*i.mine)[2] = withcell(kminerows[1], 6, "1e9"); })
                    .warns("depletion: Europe+UK+Yorkshire+Coal+Underground+1: starts in the year "
                           "1e+09, more than 10000 years after the first year; stopped after the "
                           "year 11899\n")
                    .endsin("11900", 4000000));
    c.push_back(bad("TimedelayOfTenMillionYears", 2,
                    [](in& i) { (*i.interaction)[1] = "timedelay,10000000"; })
                    .warns("starts in the year 2.00019e+07, more than 10000 years after the first "
                           "year; stopped after the year 11849\n")
                    .endsin("11850", 4000000));
    c.push_back(bad("TimedelayOfFourMillionYears", 2,
                    [](in& i) { (*i.interaction)[1] = "timedelay,4000000"; })
                    .warns("starts in the year 8.0019e+06, more than 10000 years after the first "
                           "year; stopped after the year 11849\n")
                    .endsin("11850", 4000000));
    c.push_back(bad("TimedelayOfMinusTenMillionYears", 2,
                    [](in& i) { (*i.interaction)[1] = "timedelay,-10000000"; })
                    .warns(" cells; stopped after the year ")
                    .writes(written::nothing));
    c.push_back(bad("MineLifeOfAMillionYears", 2,
                    [](in& i) { (*i.mine)[1] = withcell(kminerows[0], 9, "1e6"); })
                    .warns("depletion: " + kfirstmine + ": a mine's life would run to the year ")
                    .warns("more than 10000 years past the base year 1900; stopped after the "
                           "year 1900\n"));
    c.push_back(bad("MineResourceOfAnAstronomicSize", 2,
                    [](in& i) { (*i.mine)[1] = withcell(kminerows[0], 16, "1e300"); })
                    .warns("depletion: " + kfirstmine + ": it would need ")
                    .warns(" mines, more than 1e+06")
                    .warns(stop));
    return c;
}

// Every numeric cell of both tables and every parameter, given a value
// that is no number, not finite, hexadecimal or huge.
std::vector<badcase> numbercases() {
    std::vector<badcase> c;
    const std::vector<std::pair<std::string, std::string>> values = {
        {"Text", "abc"}, {"Nan", "nan"},    {"Inf", "inf"},
        {"Hex", "0x1A"}, {"Huge", "1e308"}, {"HugeNegative", "-1e308"}};
    for (const auto& [vname, value] : values) {
        const std::string v = value;
        for (std::size_t cell = 6; cell <= 18; ++cell) {
            const std::string n = std::to_string(cell) + vname;
            c.push_back(bad("FieldCell" + n, kendsorstops, [cell, v](inputs& i) {
                (*i.field)[1] = withcell(kfieldrows[0], cell, v);
            }));
            c.push_back(bad("MineCell" + n, kendsorstops, [cell, v](inputs& i) {
                (*i.mine)[1] = withcell(kminerows[0], cell, v);
            }));
        }
        for (std::size_t line = 0; line < kparameters.size(); ++line) {
            c.push_back(bad("Parameter" + kparameters[line].first + vname, kendsorstops,
                            [line, v](inputs& i) {
                                (*i.interaction)[line] = kparameters[line].first + "," + v;
                            }));
        }
    }
    return c;
}

std::vector<badcase> allcases() {
    std::vector<badcase> c = namedcases();
    std::vector<badcase> n = numbercases();
    c.insert(c.end(), n.begin(), n.end());
    return c;
}

void PrintTo(const badcase& c, std::ostream* os) {
    *os << c.name;
}

class badinput : public ::testing::TestWithParam<badcase> {};

TEST_P(badinput, noCrashNoHangNothingOutsideOutputs) {
    const badcase& bc = GetParam();
    const ScratchFolder scratch;
    const fs::path run = scratch.path() / bc.folder;
    inputs in = cleaninputs();
    if (bc.change)
        bc.change(in);
    writeinputs(run, in);
    std::string wrapper;
    if (bc.prepare)
        wrapper = bc.prepare(scratch.path());
    if (wrapper.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << wrapper.substr(6);

    const std::map<std::string, std::string> before = snapshot(scratch.path());
    const ProgramResult r = run_program(scratch.path(), bc.folder, {wrapper, bc.seconds});
    if (r.status == 99 && !wrapper.empty())
        GTEST_SKIP() << "the tmpfs could not be mounted for the run";
    const std::map<std::string, std::string> after = snapshot(scratch.path());

    // No crash, no hang (timeout says 124), no sanitizer report.
    ASSERT_NE(r.status, -1) << "killed by a signal\n" << r.err;
    ASSERT_NE(r.status, 124) << "still running after " << bc.seconds << " s";
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;

    // The exit status, and what standard error says.
    if (bc.status == kendsorstops) {
        EXPECT_TRUE(r.status == 0 || r.status == 2) << r.status;
    } else {
        EXPECT_EQ(r.status, bc.status) << r.err;
    }
    if (r.status == 0) {
        EXPECT_EQ(r.err, "");
    } else if (r.status == 2) {
        std::istringstream lines(r.err);
        for (std::string line; std::getline(lines, line);)
            EXPECT_EQ(line.rfind("depletion: ", 0), 0u) << line;
    }
    for (const std::string& text : bc.out)
        EXPECT_NE(r.out.find(text), std::string::npos) << "missing in standard output: " << text;
    for (const std::string& text : bc.err)
        EXPECT_NE(r.err.find(text), std::string::npos)
            << "missing in standard error: " << text << "\n"
            << r.err;
    const std::string first = bc.folder + "\n";
    EXPECT_EQ(r.out.compare(0, first.size(), first), 0) << "the first line is the run folder";
    if (bc.only_folder_line) {
        EXPECT_EQ(r.out, first);
    }

    // Nothing is written, changed or removed outside Outputs/.
    const std::string outputs = (fs::path(bc.folder) / "Outputs").generic_string();
    const auto outside = [&](const std::map<std::string, std::string>& entries) {
        std::map<std::string, std::string> rest;
        for (const auto& [name, what] : entries)
            if (name != outputs && name.compare(0, outputs.size() + 1, outputs + "/") != 0)
                rest[name] = what;
        return rest;
    };
    EXPECT_EQ(outside(before), outside(after));

    // What was written. No file is left under a temporary name; the
    // completion marker is there after every run that wrote its outputs,
    // with the run's exit status, and it is left out of the comparisons.
    std::map<std::string, std::string> tree = below(after, outputs + "/");
    for (const auto& [name, what] : tree)
        EXPECT_EQ(name.find(".partial"), std::string::npos) << name;
    const auto marker = tree.find("manifest.json");
    if (marker != tree.end()) {
        EXPECT_NE(marker->second.find("\"exit_status\": " + std::to_string(r.status) + ","),
                  std::string::npos)
            << marker->second;
        tree.erase(marker);
    } else {
        EXPECT_NE(r.status, 0) << "a run that ended well left no completion marker";
    }
    const bool stopped = r.err.find("; nothing simulated") != std::string::npos ||
                         r.err.find("; nothing written") != std::string::npos;
    written expect = bc.outputs;
    if (bc.status == kendsorstops && stopped)
        expect = written::nothing;
    switch (expect) {
        case written::nothing:
            EXPECT_EQ(after.count(outputs), 0u) << "an Outputs folder was made";
            break;
        case written::something: {
            // The run went on to its last table.
            EXPECT_EQ(tree.count("Raw_Summary.csv"), 1u);
            EXPECT_EQ(tree.count("Minerals.csv"), 1u);
            if (!bc.lastcolumn.empty() && tree.count("Raw_Summary.csv")) {
                const std::string& summary = tree["Raw_Summary.csv"];
                const std::string header = summary.substr(0, summary.find('\n'));
                EXPECT_EQ(header.substr(header.rfind(',') + 1), bc.lastcolumn);
                std::size_t bytes = 0;
                for (const auto& entry : tree)
                    bytes += entry.second.size();
                EXPECT_LE(bytes, bc.maxbytes) << "a stopped run's tables are bounded";
            }
            break;
        }
        case written::same: {
            EXPECT_EQ(r.out, cleanrun().out);
            std::map<std::string, std::string> clean = cleanrun().outputs;
            clean.erase("manifest.json");
            EXPECT_TRUE(tree == clean) << "Outputs/ differs from the clean run's";
            break;
        }
        case written::whole: {
            std::map<std::string, std::string> clean = cleanrun().outputs;
            clean.erase("manifest.json");
            EXPECT_LT(tree.size(), clean.size()) << "no file was lost";
            for (const auto& [name, what] : tree) {
                const auto there = clean.find(name);
                ASSERT_NE(there, clean.end()) << name;
                EXPECT_EQ(what, there->second) << name << " is not whole";
            }
            break;
        }
        case written::any:
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(cases, badinput, ::testing::ValuesIn(allcases()),
                         [](const ::testing::TestParamInfo<badcase>& case_info) {
                             return case_info.param.name;
                         });

// Names from the tables become file names that stay in their folders.
TEST(badinputnames, escapedFileNames) {
    const ScratchFolder scratch;
    inputs in = cleaninputs();
    (*in.field)[1] =
        "../../..,..,a\\b,50%,.,/x" + kfieldrows[0].substr(kfieldrows[0].find(",1900"));
    writeinputs(scratch.path() / "run", in);
    const ProgramResult r = run_program(scratch.path(), "run", {"", 120});
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path out = scratch.path() / "run" / "Outputs";
    EXPECT_TRUE(
        fs::is_regular_file(out / "Raw_Outputs" / "..%2F..%2F..+..+a%5Cb+50%25+.+%2Fx.csv"));
    EXPECT_TRUE(fs::is_regular_file(out / "Countries" / "%2E%2E.csv"));
    EXPECT_TRUE(fs::is_regular_file(out / "Continents" / "..%2F..%2F...csv"));
    EXPECT_TRUE(fs::is_regular_file(out / "Minerals" / "50%25.csv"));
}

// Control bytes in names are escaped as %XX: two countries whose names
// differ after a NUL keep a file each, and a line feed or DEL never reaches
// a file name.
TEST(badinputnames, controlBytesEscaped) {
    const ScratchFolder scratch;
    inputs in = cleaninputs();
    const std::string rest = kfieldrows[0].substr(kfieldrows[0].find(",Texas"));
    (*in.field)[1] = std::string("NorthAmerica,NUL\0a", 18) + rest;
    (*in.field)[2] = std::string("NorthAmerica,NUL\0b", 18) + rest;
    (*in.mine)[1] = "Asia,Tab\there\x1F\x7F" + kminerows[0].substr(kminerows[0].find(",Shanxi"));
    writeinputs(scratch.path() / "run", in);
    const ProgramResult r = run_program(scratch.path(), "run", {"", 120});
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path out = scratch.path() / "run" / "Outputs";
    EXPECT_TRUE(fs::is_regular_file(out / "Countries" / "NUL%00a.csv"));
    EXPECT_TRUE(fs::is_regular_file(out / "Countries" / "NUL%00b.csv"));
    EXPECT_TRUE(fs::is_regular_file(out / "Countries" / "Tab%09here%1F%7F.csv"));
    EXPECT_TRUE(fs::is_regular_file(out / "Raw_Outputs" /
                                    "NorthAmerica+NUL%00a+Texas+Oil+Conventional+1.csv"));
    for (const auto& entry : fs::recursive_directory_iterator(out))
        for (char ch : entry.path().filename().string())
            EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) << entry.path();
}

// A recycling lag below one year reads like a lag of one year: the same
// standard output and the same files.
TEST(badinputrecycling, lagBelowOneYearReadsLikeOneYear) {
    const auto runwith = [](const std::string& lag) {
        const ScratchFolder scratch;
        inputs in = cleaninputs();
        (*in.interaction)[19] = "recyclelag," + lag;
        writeinputs(scratch.path() / "run", in);
        const ProgramResult r = run_program(scratch.path(), "run", {"", 120});
        EXPECT_EQ(r.status, 0) << lag << ' ' << r.err;
        // The marker holds the hash of the parameter file, which differs.
        std::map<std::string, std::string> tree = snapshot(scratch.path() / "run" / "Outputs");
        tree.erase("manifest.json");
        return std::make_pair(r.out, tree);
    };
    const auto one = runwith("1");
    for (const std::string lag : {"1e-16", "4.9e-324"}) {
        const auto below = runwith(lag);
        EXPECT_EQ(below.first, one.first) << lag;
        EXPECT_TRUE(below.second == one.second) << lag;
    }
}

// A stopped run writes the years it simulated: every series ends by the
// year it was stopped after (a mine's projection may reach further ahead).
TEST(badinputstops, seriesEndAtTheStop) {
    const ScratchFolder scratch;
    inputs in = cleaninputs();
    (*in.field)[1] = withcell(kfieldrows[0], 18, "0.01");
    writeinputs(scratch.path() / "run", in);
    const ProgramResult r = run_program(scratch.path(), "run", {"", 300});
    ASSERT_EQ(r.status, 2) << r.err;
    const std::string marker = "; stopped after the year ";
    const std::size_t at = r.err.find(marker);
    ASSERT_NE(at, std::string::npos) << r.err;
    const int lastyear = std::stoi(r.err.substr(at + marker.size()));
    // The last year printed on standard output is the year of the stop.
    EXPECT_NE(r.out.find("\n" + std::to_string(lastyear) + "\n"), std::string::npos);
    EXPECT_EQ(r.out.substr(r.out.size() - std::to_string(lastyear).size() - 1),
              std::to_string(lastyear) + "\n");
    const fs::path raw = scratch.path() / "run/Outputs/Raw_Outputs";
    const std::string field = read_file(raw / (kfirstfield + ".csv"));
    ASSERT_FALSE(field.empty());
    const std::string lastline = field.substr(field.rfind('\n', field.size() - 2) + 1);
    EXPECT_EQ(std::stoi(lastline), lastyear);
    const std::string demand =
        read_file(raw / "demandall+demandall+demandall+demandall+demandall+demandall.csv");
    const std::string lastdemand = demand.substr(demand.rfind('\n', demand.size() - 2) + 1);
    EXPECT_EQ(std::stoi(lastdemand), lastyear + 1) << "demand is for the year after each step";
}

// ------------------------------------------------ the stops, scripted models

namespace scripted {

using namespace depletion;

FieldRow make_field_row(const std::string& name, double startyear) {
    FieldRow r;
    r.startyear = startyear;
    r.key = name + "+c+r+m+t+1";
    return r;
}

MineRow make_mine_row(const std::string& name, double startyear, double capacity) {
    MineRow r;
    r.startyear = startyear;
    r.key = name + "+c+r+m+t+1";
    r.capacity = capacity;
    r.earlypeak = r.latepeak = 1.0;
    r.earlylife = r.latelife = 10.0;
    r.rampup = 1.0;
    r.resourceURR = 100.0;
    return r;
}

struct ScriptedRun {
    std::vector<Series> results;
    std::string stopped;
    std::string out;
    std::string err;
};

ScriptedRun simulated(const std::vector<FieldRow>& fields, const std::vector<MineRow>& mines,
                      const FieldStepper& field_stepper, const MineStepper& mine_stepper,
                      const RunBounds& bounds = RunBounds{}) {
    ModelParameters p;
    p.initdemand = 1.0;
    p.maxdemand = 10.0;
    p.demandupper = p.demandlower = 10.0;
    p.demandq = p.demandnu = 1.0;
    ScriptedRun r;
    std::ostringstream out;
    std::ostringstream err;
    SimulationOutcome outcome =
        run_year_loop(fields, mines, p, field_stepper, mine_stepper, Console{out, err}, bounds);
    r.results = std::move(outcome.series);
    r.stopped = std::move(outcome.stop_notice);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// A field starting in 1950 produces 1 every step, others nothing; one with
// capacity 7 gives a stop_reason in its third step.
FieldStepper fields_producing() {
    return [](FieldResource& s, int, int, double, const std::vector<Disruption>&, double, double,
              std::ostream&) {
        s.production_this_year = s.base_year == 1950 ? 1.0 : 0.0;
        s.production.push_back(s.production_this_year);
        if (s.production.size() == 3 && s.capacity == 7.0)
            s.stop_reason = "the scripted reason";
    };
}

// A mine resource that produces nothing and never finishes.
MineStepper mines_idle() {
    return [](MineResource& m, const MineStepInputs& in, const std::vector<Disruption>&,
              std::ostream&) {
        m.production_this_year = 0.0;
        m.last_projected_year = in.base_year + static_cast<int>(in.step);
        m.projection.resize(static_cast<std::size_t>(in.step), 0.0);
    };
}

std::size_t lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A model's stop_reason ends the run after the step in progress: the other
// resources take their turn in it, and the series hold every step so far.
TEST(badinputscripted, stopreasonEndsTheRunAfterTheStep) {
    FieldRow stopping = make_field_row("Stop", 1950);
    stopping.capacity = 7.0;
    const ScriptedRun r =
        simulated({stopping, make_field_row("Other", 1950)}, {}, fields_producing(), mines_idle());
    const std::string line =
        "depletion: Stop+c+r+m+t+1: the scripted reason; stopped after the year 1952\n";
    EXPECT_EQ(r.err, line);
    EXPECT_EQ(r.stopped, line);
    EXPECT_EQ(r.out, "1950\n1951\n1952\n");
    ASSERT_EQ(r.results.size(), 3u);
    EXPECT_EQ(r.results[0].points.size(), 3u);
    EXPECT_EQ(r.results[1].points.size(), 3u) << "the other field took its turn in 1952";
    ASSERT_EQ(r.results[2].points.size(), 4u) << "demand: the first year and one per step";
    EXPECT_EQ(r.results[2].points.back().year, 1953.0f);
}

// A resource that never finishes is stopped after 10,000 simulated years.
TEST(badinputscripted, loopStopsAfterTenThousandYears) {
    const ScriptedRun r =
        simulated({make_field_row("Busy", 1950)}, {}, fields_producing(), mines_idle());
    EXPECT_EQ(r.err,
              "depletion: Busy+c+r+m+t+1: still active after 10000 simulated years; stopped "
              "after the year 11949\n");
    EXPECT_EQ(lines(r.out), 10000u);
    EXPECT_EQ(r.results[0].points.size(), 10000u);
}

// A resource that produced nothing for 10,000 years while active says so,
// with its capacity.
TEST(badinputscripted, idleResourceIsNamedWithItsCapacity) {
    const ScriptedRun r =
        simulated({}, {make_mine_row("Idle", 1900, 0.01)}, fields_producing(), mines_idle());
    EXPECT_EQ(r.err,
              "depletion: Idle+c+r+m+t+1: nothing produced in its last 10000 years; is its "
              "capacity 0.01 below what one mine needs?; stopped after the year 11899\n");
}

// A resource waiting to start beyond the bound is the one named.
TEST(badinputscripted, lateStartIsNamed) {
    const ScriptedRun r = simulated(
        {make_field_row("Early", 1940), make_field_row("Late", 1e6)}, {},
        [](FieldResource& s, int, int, double, const std::vector<Disruption>&, double, double,
           std::ostream&) {
            s.production.push_back(1.0);
            s.producing = false;
        },
        mines_idle());
    EXPECT_EQ(r.err,
              "depletion: Late+c+r+m+t+1: starts in the year 1e+06, more than 10000 years after "
              "the first year; stopped after the year 11939\n");
}

// A start year that no int holds stops the run before its first step.
TEST(badinputscripted, startYearBeyondTheYearsStopsAtOnce) {
    const ScriptedRun r =
        simulated({make_field_row("Fine", 1950)}, {make_mine_row("Far", 3e9, -1.0)},
                  fields_producing(), mines_idle());
    EXPECT_EQ(r.err,
              "depletion: Far+c+r+m+t+1: its start year 3e+09 (with timedelay 0) lies beyond "
              "the years a run can step; nothing simulated\n");
    EXPECT_TRUE(r.results.empty());
    EXPECT_EQ(r.out, "");
}

// The run-wide bounds, here made small: the resource whose step takes the
// run past one is named; the series hold the years so far.
TEST(badinputscripted, runWideBoundsStopTheRun) {
    struct BoundCase {
        const char* name;
        RunBounds bounds;
        FieldStepper field_stepper;
        MineStepper mine_stepper;
        std::string line;
    };
    // Each field resource finds two fields a year, the second of them with
    // three wells (A and B: 3 + 6 wells in 1950, 9 + 12 in 1951); each mine
    // resource opens two mines a year and holds them (C and D: 2 + 4 opened
    // in 1950, 6 + 8 in 1951, 10 in 1952).
    const FieldStepper two_fields = [](FieldResource& s, int, int, double,
                                       const std::vector<Disruption>&, double, double,
                                       std::ostream&) {
        s.fields.resize(s.fields.size() + 2);
        s.fields.back().wells_drilled = 3;
        s.production_this_year = 1.0;
        s.production.push_back(1.0);
    };
    const MineStepper two_mines = [](MineResource& m, const MineStepInputs& in,
                                     const std::vector<Disruption>&, std::ostream&) {
        m.new_mines_opened += 2;
        m.mines_online.resize(m.mines_online.size() + 2);
        m.production_this_year = 1.0;
        m.last_projected_year = in.base_year + static_cast<int>(in.step);
        m.projection.resize(static_cast<std::size_t>(in.step), 1.0);
    };
    RunBounds fields;
    fields.fields = 7;
    RunBounds wells;
    wells.wells = 10;
    RunBounds mines;
    mines.mines = 9;
    RunBounds work;
    work.work = 20;  // mines held by C and D: 2 + 2 in 1950, 4 + 4 in 1951, 6 + 6 in 1952
    const std::vector<BoundCase> cases = {
        {"fields", fields, two_fields, mines_idle(),
         "depletion: B+c+r+m+t+1: more than 7 fields found in all resources together; stopped "
         "after the year 1951\n"},
        {"wells", wells, two_fields, mines_idle(),
         "depletion: B+c+r+m+t+1: more than 10 wells drilled in all resources together; stopped "
         "after the year 1951\n"},
        {"mines", mines, fields_producing(), two_mines,
         "depletion: C+c+r+m+t+1: more than 9 mines opened in all resources together; stopped "
         "after the year 1952\n"},
        {"work", work, fields_producing(), two_mines,
         "depletion: D+c+r+m+t+1: more than 20 field and mine steps (a field or mine held in a "
         "step) in all resources together; stopped after the year 1952\n"},
    };
    for (const BoundCase& c : cases) {
        const ScriptedRun r =
            simulated({make_field_row("A", 1950), make_field_row("B", 1950)},
                      {make_mine_row("C", 1950, -1.0), make_mine_row("D", 1950, -1.0)},
                      c.field_stepper, c.mine_stepper, c.bounds);
        EXPECT_EQ(r.err, c.line) << c.name;
        EXPECT_EQ(r.stopped, c.line) << c.name;
        ASSERT_EQ(r.results.size(), 5u) << c.name;
        EXPECT_FALSE(r.results[0].points.empty()) << c.name;
    }
}

// The resources after the one that passed a bound take no step in its year.
TEST(badinputscripted, resourcesAfterTheBoundTakeNoStep) {
    RunBounds bounds;
    bounds.fields = 3;
    int steps_of_c = 0;
    const FieldStepper step = [&steps_of_c](FieldResource& s, int, int, double,
                                            const std::vector<Disruption>&, double, double,
                                            std::ostream&) {
        if (s.resourceURR == 3.0)
            ++steps_of_c;
        s.fields.resize(s.fields.size() + 2);
        s.production.push_back(1.0);
    };
    FieldRow a = make_field_row("A", 1950);
    FieldRow b = make_field_row("B", 1950);
    FieldRow c = make_field_row("C", 1950);
    c.resourceURR = 3.0;
    const ScriptedRun r = simulated({a, b, c}, {}, step, mines_idle(), bounds);
    EXPECT_EQ(r.err,
              "depletion: B+c+r+m+t+1: more than 3 fields found in all resources together; "
              "stopped after the year 1950\n");
    EXPECT_EQ(steps_of_c, 0);
    EXPECT_EQ(r.out, "1950\n");
}

// Series that would spread the tables over more cells than the bound stop
// the run after its last step, and nothing is returned to be written.
TEST(badinputscripted, tablesBeyondTheCellBoundAreNotWritten) {
    RunBounds bounds;
    bounds.table_cells = 39;  // 3 series over 13 years
    const FieldStepper once = [](FieldResource& s, int, int, double, const std::vector<Disruption>&,
                                 double, double, std::ostream&) {
        s.production.push_back(1.0);
        s.producing = false;
    };
    const MineStepper reaching = [](MineResource& m, const MineStepInputs& in,
                                    const std::vector<Disruption>&, std::ostream&) {
        m.active = false;
        m.last_projected_year = in.base_year + 12;
    };
    const ScriptedRun fits = simulated({make_field_row("F", 1950)},
                                       {make_mine_row("Far", 1950, -1.0)}, once, reaching, bounds);
    EXPECT_EQ(fits.err, "");
    ASSERT_EQ(fits.results.size(), 3u);
    EXPECT_EQ(fits.results[1].points.back().year, 1962.0f);
    bounds.table_cells = 38;
    const ScriptedRun stops = simulated({make_field_row("F", 1950)},
                                        {make_mine_row("Far", 1950, -1.0)}, once, reaching, bounds);
    EXPECT_EQ(stops.err,
              "depletion: Far+c+r+m+t+1: its series reaches the year 1962: tables of 3 series "
              "over 13 years would hold more than 38 cells; stopped after the year 1951; nothing "
              "written\n");
    EXPECT_TRUE(stops.results.empty());
}

}  // namespace scripted

}  // namespace
