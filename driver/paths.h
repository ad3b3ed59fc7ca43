#pragma once
// Paths of a run folder and safe file names for names taken from the tables.

#include <string>

namespace depletion {

// folder + "/" + rest; no length limit.
std::string join_path(const std::string& folder, const std::string& rest);

// A name from an input table as a file name: '%', '/', '\' become %25, %2F,
// %5C, the control bytes 0x01 to 0x1F, 0x7F and NUL become %XX (two
// uppercase hex digits: %00, %0A, %7F), and the names "." and ".." become
// %2E and %2E%2E, so no name can place a file outside its folder and no two
// names share a file.
std::string safe_file_name(const std::string& name);

// Creates a folder and its parents when missing; true when it exists after
// (a symbolic link to a folder counts: Outputs/ itself may be one).
bool make_folders(const std::string& path);
// The same for a folder below Outputs/: true only when it is a real folder,
// not a symbolic link, so that no file is written outside the run folder.
bool make_real_folder(const std::string& path);

// Why RUNFOLDER/Outputs cannot take a run's outputs: Outputs is something
// else than a folder (a link to a folder is the user's choice and is used),
// or one of the folders below it (Raw_Outputs, Countries, Continents,
// Minerals) is a symbolic link or no folder. Empty when they are fine or
// missing (missing ones are created).
std::string foreign_output_folder(const std::string& runfolder);

}  // namespace depletion
