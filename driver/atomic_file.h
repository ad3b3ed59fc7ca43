#pragma once
// Files written whole or not at all. A file is written under a temporary
// name in its own folder and renamed onto its name only when every byte is
// written and closed, so that a run killed at any moment leaves each output
// either as it was or complete, never cut short or empty. The rename
// replaces whatever entry had the name (a symbolic link included: the link
// is replaced, the file it pointed to is never written). The data are not
// forced to the disk (no fsync): the files are whole after a crash of the
// program, not necessarily after a crash of the machine.

#include <memory>
#include <ostream>
#include <string>

namespace depletion {

class AtomicFile {
  public:
    AtomicFile();
    ~AtomicFile();  // an uncommitted file is abandoned: its name is left as it was
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Starts the file at path; false when it cannot be written there: its
    // folder is missing, unwritable or not a real folder, the name is too
    // long, or a folder has the name.
    bool open(const std::string& path);
    bool isopen() const;
    std::ostream& stream();
    // Writes out, closes and renames the file onto its name; false (and the
    // name left as it was) when anything failed.
    bool commit();
    // Removes the temporary file; the name is left as it was.
    void abandon();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The temporary name a file is written under: ".NAME.partial" beside it, or
// a shorter ".partial-HASH" when that would be too long for a file name.
// Neither ends in ".csv" or ".json", so no reader takes one for an output.
std::string partial_name(const std::string& path);

}  // namespace depletion
