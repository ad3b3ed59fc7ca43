#pragma once
// What the command line does around a run to keep a run folder whole: one
// run at a time (an advisory lock), and a completion marker written last.

#include <string>

namespace depletion {

// An exclusive advisory lock (flock) on the run folder itself, held while
// the object lives. A lock on the folder needs no file of its own, so a run
// that stops on its inputs leaves the folder as it found it. Where the file
// system cannot lock a folder, the lock is taken on RUNFOLDER/Outputs/.lock
// instead (Outputs/ is made for it). The descriptor is not inherited by
// programs started from the run, and it is whatever the system gives (no
// fixed number, so a lock a caller holds on another descriptor is never
// touched).
class RunFolderLock {
  public:
    explicit RunFolderLock(const std::string& runfolder);
    ~RunFolderLock();
    RunFolderLock(const RunFolderLock&) = delete;
    RunFolderLock& operator=(const RunFolderLock&) = delete;
    // False only when another process holds the lock. A run folder that
    // cannot be opened is no one's to lock (the run then fails on its inputs).
    bool held() const { return !busy_; }

  private:
    int fd_ = -1;
    bool busy_ = false;
};

// The message of a run that found its folder locked.
std::string locked_message(const std::string& runfolder);

// RUNFOLDER/Outputs/manifest.json: the completion marker.
std::string manifest_path(const std::string& runfolder);

// Removes the marker of an earlier run; true when there is none after.
bool remove_manifest(const std::string& runfolder);

// The marker's text: a JSON object with the program, its version, the exit
// status, and the SHA-256 of every input file that exists (Interaction.csv,
// Field.csv, Mine.csv), as they were when the run started.
struct InputHashes {
    std::string interaction;  // empty: the file does not exist or cannot be read
    std::string field;
    std::string mine;
};
InputHashes hash_inputs(const std::string& runfolder);
std::string manifest_text(int exit_status, const InputHashes& inputs);
// Writes the marker, whole or not at all; false when it could not be.
bool write_manifest(const std::string& runfolder, int exit_status, const InputHashes& inputs);

}  // namespace depletion
