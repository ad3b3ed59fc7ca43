#include "driver/run_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/scratch_folder.h"

namespace depletion {
namespace {

class runfolderlock : public testing::RunFolderTest {};

// The lock is one open of the folder: a second lock on it fails while the
// first is held (flock locks belong to each open, so this holds within one
// process too) and is had once the first is let go.
TEST_F(runfolderlock, oneLockAtATime) {
    auto first = std::make_unique<RunFolderLock>(run());
    EXPECT_TRUE(first->held());
    {
        const RunFolderLock second(run());
        EXPECT_FALSE(second.held());
    }
    first.reset();
    const RunFolderLock third(run());
    EXPECT_TRUE(third.held());
    EXPECT_FALSE(exists("Outputs")) << "a lock on the folder makes no file";
}

TEST_F(runfolderlock, missingFolderIsNoOnesToLock) {
    const RunFolderLock lock(path("none").string());
    EXPECT_TRUE(lock.held());
}

// The marker lists the inputs that exist; it is written whole and removed.
TEST_F(runfolderlock, manifestOfTheInputsThatExist) {
    put("Inputs/Interaction.csv", "abc");
    const InputHashes hashes = hash_inputs(run());
    EXPECT_EQ(hashes.interaction,
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");  // FIPS 180-2
    EXPECT_EQ(hashes.field, "");
    EXPECT_EQ(manifest_text(2, hashes),
              "{\n  \"program\": \"depletion\",\n  \"version\": \"" DEPLETION_VERSION
              "\",\n  \"exit_status\": 2,\n  \"inputs\": {\n    \"Interaction.csv\": "
              "\"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\"\n  }\n}\n");
    EXPECT_NE(manifest_text(0, InputHashes{}).find("\"inputs\": {\n  }\n}\n"), std::string::npos);
    std::filesystem::create_directories(path("Outputs"));
    EXPECT_TRUE(write_manifest(run(), 2, hashes));
    EXPECT_EQ(get("Outputs/manifest.json"), manifest_text(2, hashes));
    EXPECT_TRUE(remove_manifest(run()));
    EXPECT_FALSE(exists("Outputs/manifest.json"));
    EXPECT_TRUE(remove_manifest(run())) << "none is as good as removed";
}

}  // namespace
}  // namespace depletion
