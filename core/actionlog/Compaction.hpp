#pragma once
// What the code below the fold needs to know of compaction: which machine keys name a
// snapshot rather than a Mac.
#include <string_view>

namespace quib {

struct Compaction {
    // A key that begins "00000000-" and reads as a UUID names a snapshot, never a Mac.
    static bool isSnapshotKey(std::string_view key);
};

}  // namespace quib
