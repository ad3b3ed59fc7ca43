#pragma once
// Paths of a run folder and safe file names for names taken from the tables.

#include <string>

namespace depletion {

// folder + "/" + rest; no length limit.
std::string join_path(const std::string& folder, const std::string& rest);

// A name from an input table as a file name: '%', '/', '\' become %25, %2F,
// %5C and the names "." and ".." become %2E and %2E%2E, so no name can place
// a file outside its folder.
std::string safe_file_name(const std::string& name);

// Creates a folder and its parents when missing; true when it exists after.
bool make_folders(const std::string& path);

}  // namespace depletion
