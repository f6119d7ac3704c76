#pragma once
// The record types and names of the cloud path's zone: a batch record and a claim record
// per batch, one path record. Names are the shared folder's file names with the machine key
// in front and the suffix taken off, and are read strictly: any other name or type is
// foreign to the path and never read further.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quib::CloudNames {

inline constexpr std::string_view batchType = "ActionBatch";
inline constexpr std::string_view claimType = "Claim";
inline constexpr std::string_view pathType = "QuibPath";
inline constexpr std::string_view pathRecord = "path";

inline constexpr std::size_t keyLength = 36;
inline constexpr std::size_t batchNameLength = 113;
inline constexpr std::size_t claimNameLength = 56;

struct BatchRecord {
    std::string key;   // canonical
    std::string name;  // the batch file name, with ".quibbatch"
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::string writer;  // as the name holds it

    friend bool operator==(const BatchRecord&, const BatchRecord&) = default;
};

struct ClaimRecord {
    std::string key;
    std::int64_t first = 0;

    friend bool operator==(const ClaimRecord&, const ClaimRecord&) = default;
};

struct PathRecord {
    friend bool operator==(const PathRecord&, const PathRecord&) = default;
};

using Parsed = std::variant<BatchRecord, ClaimRecord, PathRecord>;

// Exactly a UUID's upper-case text: a lower-case UUID is no key.
bool isKey(std::string_view text);
// None unless the name is a batch file name and the key reads as a UUID.
std::optional<std::string> batchRecord(std::string_view key, std::string_view name);
// Always a name; a key that is no UUID gives one that does not parse back.
std::string claimRecord(std::string_view key, std::int64_t first);
// Decided by the type first; none for anything foreign to the path.
std::optional<Parsed> parse(std::string_view record, std::string_view type);
// "<key>/<batch or claim file name>", as a person or a command names a record.
std::optional<std::string> recordForId(std::string_view id);

}  // namespace quib::CloudNames
