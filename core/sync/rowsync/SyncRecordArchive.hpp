#pragma once
// The byte form in which the row sync keeps records between runs: a record's system fields
// alone (kept per row, so that the next upload changes the version the store confirmed) or a
// whole record (one parked until its parent arrives). A versioned JSON object: bytes in
// base64, times in milliseconds since 1970.
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "sync/rowsync/SyncRecord.hpp"

namespace quib {

struct SyncRecordArchive {
    // Bytes that do not open as the form: not JSON, too large, too deep, another format.
    class Unreadable : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    static constexpr std::size_t maxBytes = 4 * 1024 * 1024;

    // Type, name, zone, tag and time; no fields.
    static std::string systemFields(const SyncRecord& record);
    // Everything. Throws std::invalid_argument for a double that is not finite.
    static std::string whole(const SyncRecord& record);
    // Throws Unreadable when the bytes do not open; none when they open but hold no record
    // (a part missing or of the wrong kind).
    static std::optional<SyncRecord> read(std::string_view bytes);
};

}  // namespace quib
