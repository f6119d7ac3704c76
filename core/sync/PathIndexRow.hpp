#pragma once
// One entry of the index a path keeps of its records, and what a path asks the sync state
// to store about that index after a pass. A path that keeps no index never makes either.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/ColumnValue.hpp"
#include "support/Json.hpp"

namespace quib {

struct PathIndexRow {
    std::string name;  // the row's identity within the index
    std::string type;
    std::optional<std::string> key;
    std::optional<std::int64_t> first;
    std::optional<std::int64_t> last;
    std::optional<std::string> writer;
    std::optional<std::int64_t> format;
    std::optional<std::int64_t> size;
    std::optional<double> modified;  // seconds since 1970
    std::optional<bool> endsGroup;
    std::optional<std::string> head;
    std::optional<std::string> state;
    std::optional<std::string> batch;
    std::optional<std::int64_t> length;

    // "name" and "type" always, every other key only when present.
    Json toJson() const;
    // Throws JsonDecodeError for a missing "name" or "type" or a wrong type.
    static PathIndexRow fromJson(const Json& json);

    friend bool operator==(const PathIndexRow&, const PathIndexRow&) = default;
};

// Applied in this order: token and header stored as they are (none clears), every row
// deleted when rebuilt, the deleted names removed, the upserted rows inserted or replaced.
struct PathCursorChange {
    std::optional<Blob> token;
    std::optional<std::string> header;
    std::vector<PathIndexRow> upserted;
    std::vector<std::string> deleted;
    bool rebuilt = false;
    // What the path derived from the index as this change leaves it, stored with it; none
    // stores none, so that nothing derived from other rows outlives them.
    std::optional<Blob> answers;

    friend bool operator==(const PathCursorChange&, const PathCursorChange&) = default;
};

}  // namespace quib
