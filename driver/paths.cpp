#include "driver/paths.h"

#include <filesystem>
#include <system_error>

namespace depletion {

std::string join_path(const std::string& folder, const std::string& rest) {
    std::string path;
    path.reserve(folder.size() + 1 + rest.size());
    path += folder;
    path += '/';
    path += rest;
    return path;
}

std::string safe_file_name(const std::string& name) {
    if (name == ".")
        return "%2E";
    if (name == "..")
        return "%2E%2E";
    std::string safe;
    safe.reserve(name.size());
    for (char c : name) {
        switch (c) {
            case '%':
                safe += "%25";
                break;
            case '/':
                safe += "%2F";
                break;
            case '\\':
                safe += "%5C";
                break;
            default:
                safe += c;
        }
    }
    return safe;
}

bool make_folders(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    return std::filesystem::is_directory(path, error);
}

}  // namespace depletion
