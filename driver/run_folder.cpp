/*
 * Locks a run folder against a second run and keeps the JSON marker of a finished one.
 * RunFolderLock locks the folder itself, or a file below Outputs/ where that does not work, and
 * keeps the descriptor open because closing it gives up the lock. hash_inputs supplies the digests
 * that manifest_text formats and write_manifest stores.
 */
#include "driver/run_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "driver/atomic_file.h"
#include "driver/inputs.h"
#include "driver/paths.h"
#include "driver/sha256.h"

namespace depletion {

namespace {

// Takes the lock on fd without waiting: 1 taken, 0 held by another, -1 the
// file system cannot lock it.
int try_lock(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return 1;
        // A signal can interrupt the call before it has an answer, so only this case tries again.
        if (errno == EINTR)
            continue;
        return errno == EWOULDBLOCK ? 0 : -1;
    }
}

}  // namespace

RunFolderLock::RunFolderLock(const std::string& runfolder) {
    const int folder = ::open(runfolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Leaves before the fallback, which would make folders under a path that is no folder. held()
    // is then true although nothing is locked.
    if (folder < 0 && (errno == ENOENT || errno == ENOTDIR))
        return;  // no run folder: nothing to read, nothing to write
    if (folder >= 0) {
        const int taken = try_lock(folder);
        // Both 1 and 0 are final answers from the folder lock; only -1 goes on to the lock file.
        if (taken >= 0) {
            fd_ = folder;
            busy_ = taken == 0;
            return;
        }
        ::close(folder);
    }
    // A file system that locks no folder (network file systems emulate
    // flock with record locks, which need a file open for writing).
    const std::string outputs = join_path(runfolder, "Outputs");
    make_folders(outputs);
    const int file = ::open(join_path(outputs, ".lock").c_str(),
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file < 0)
        return;
    const int taken = try_lock(file);
    fd_ = file;
    // Only 0 means busy. If this file cannot be locked either, the result is -1 and held() stays
    // true.
    busy_ = taken == 0;
}

RunFolderLock::~RunFolderLock() {
    // A busy object also owns a descriptor; closing it does not disturb the lock of the other
    // holder.
    if (fd_ >= 0)
        ::close(fd_);
}

std::string locked_message(const std::string& runfolder) {
    return runfolder +
           " is locked: another run of it is in progress; it was not run (try again "
           "when that run has ended)";
}

std::string manifest_path(const std::string& runfolder) {
    return join_path(join_path(runfolder, "Outputs"), "manifest.json");
}

bool remove_manifest(const std::string& runfolder) {
    const std::string path = manifest_path(runfolder);
    // A missing file or a missing folder on the way counts as success, since no marker is there.
    return ::unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR;
}

InputHashes hash_inputs(const std::string& runfolder) {
    InputHashes hashes;
    // A failed read must leave an empty string, because manifest_text takes that as the sign to
    // omit the file.
    if (!file_sha256(parameter_path(runfolder), hashes.interaction))
        hashes.interaction.clear();
    if (!file_sha256(field_path(runfolder), hashes.field))
        hashes.field.clear();
    if (!file_sha256(mine_path(runfolder), hashes.mine))
        hashes.mine.clear();
    return hashes;
}

std::string manifest_text(int exit_status, const InputHashes& inputs) {
    std::string text = "{\n  \"program\": \"depletion\",\n  \"version\": \"" DEPLETION_VERSION
                       "\",\n  \"exit_status\": " +
                       std::to_string(exit_status) + ",\n  \"inputs\": {";
    // The first entry written follows a plain line break and later ones a comma, so the JSON stays
    // valid whichever files are left out.
    const char* separator = "\n";
    for (const auto& [name, hex] :
         {std::pair<const char*, const std::string&>{"Interaction.csv", inputs.interaction},
          {"Field.csv", inputs.field},
          {"Mine.csv", inputs.mine}}) {
        if (hex.empty())
            continue;
        text += separator;
        text += "    \"";
        text += name;
        text += "\": \"" + hex + "\"";
        separator = ",\n";
    }
    text += "\n  }\n}\n";
    return text;
}

bool write_manifest(const std::string& runfolder, int exit_status, const InputHashes& inputs) {
    AtomicFile file;
    if (!file.open(manifest_path(runfolder)))
        return false;
    file.stream() << manifest_text(exit_status, inputs);
    return file.commit();
}

}  // namespace depletion
