#pragma once
// The set-ups in which a container gets its configuration file, for the
// saves into it at each level: another file mounted over config.json, and
// the same in a folder remounted read-only.

namespace test_support {

struct MountedFileSetUp {
    const char* name;
    bool read_only_folder;
};

inline constexpr MountedFileSetUp kMountedFileSetUps[] = {
    {"a file mounted over config.json", false},
    {"the same, in a folder remounted read-only", true},
};

}  // namespace test_support
