/*
 * Builds paths below a run folder, turns names from the tables into file names, and creates or
 * checks the output folders. join_path works on text alone and does not look at the disk.
 * safe_file_name is meant for a single name before it is joined: given a whole path, it would
 * escape the slashes too. The folder functions use the error_code forms of the file system calls,
 * so a disk error does not throw a filesystem_error.
 */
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
                // Escaping the escape sign keeps names apart: "a/b" becomes "a%2Fb", while a name
                // already spelled "a%2Fb" becomes "a%252Fb".
                safe += "%25";
                break;
            case '/':
                safe += "%2F";
                break;
            case '\\':
                safe += "%5C";
                break;
            default:
                // Without the cast, a UTF-8 byte such as 0xC3 would be negative where char is
                // signed and be taken for a control byte.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    // Control bytes: a NUL would cut the name, the others
                    // make names no one can type or see.
                    static constexpr char khex[] = "0123456789ABCDEF";
                    const unsigned char byte = static_cast<unsigned char>(c);
                    safe += '%';
                    safe += khex[byte >> 4];
                    safe += khex[byte & 0xF];
                } else {
                    safe += c;
                }
        }
    }
    return safe;
}

bool make_folders(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // Asks for the state afterwards because create_directories also returns false when the folder
    // was already there.
    return std::filesystem::is_directory(path, error);
}

bool make_real_folder(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    return std::filesystem::is_directory(std::filesystem::symlink_status(path, error));
}

std::string foreign_output_folder(const std::string& runfolder) {
    std::error_code error;
    const std::string outputs = join_path(runfolder, "Outputs");
    // status follows a link, while symlink_status in the loop sees the link itself. A missing
    // entry makes exists false in both cases and passes.
    const std::filesystem::file_status top = std::filesystem::status(outputs, error);
    if (std::filesystem::exists(top) && !std::filesystem::is_directory(top))
        return outputs + " is not a folder";
    for (const char* below : {"Raw_Outputs", "Countries", "Continents", "Minerals"}) {
        const std::string folder = join_path(outputs, below);
        const std::filesystem::file_status st = std::filesystem::symlink_status(folder, error);
        if (std::filesystem::is_symlink(st))
            return folder +
                   " is a symbolic link; the outputs are written only into real "
                   "folders below Outputs/";
        if (std::filesystem::exists(st) && !std::filesystem::is_directory(st))
            return folder + " is not a folder";
    }
    return std::string();
}

}  // namespace depletion
