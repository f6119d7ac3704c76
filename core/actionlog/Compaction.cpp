#include "actionlog/Compaction.hpp"

#include "support/Uuid.hpp"

namespace quib {

bool Compaction::isSnapshotKey(std::string_view key) {
    return key.starts_with("00000000-") && Uuid::parse(key).has_value();
}

}  // namespace quib
