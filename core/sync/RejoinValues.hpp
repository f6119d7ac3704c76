#pragma once
// The values a rejoin and the first join of a shared log share: a record that comes back
// to the other Macs, the error that refuses the whole step, and the SQL literal form in
// which field values stand in an action's fields.
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "actionlog/ActionSyncRecords.hpp"
#include "actionlog/Rejoin.hpp"
#include "database/DatabaseValue.hpp"
#include "support/Uuid.hpp"

namespace quib::Rejoin {

// The sequence number that stands for an open end: a forget at it sets no end of its own.
inline constexpr std::int64_t ends = std::numeric_limits<std::int64_t>::max();

// Refusals callers recognise by their exact text.
inline constexpr std::string_view folderNeeded =
    "the folder is needed to bring back what this Mac folded";
inline constexpr std::string_view folderNeededForReach =
    "the folder is needed to know which of this Mac's actions the other Macs hold";
inline constexpr std::string_view snapshotNotReadable = "the folder's snapshot cannot be read yet";

// One record the other Macs get back (or keep) through a rejoin or a join.
struct CameBack {
    std::string table;  // the table's name in the schema
    Uuid id;
    std::optional<std::string> title;  // the record's own name, when its table has one

    // Whether the entry stands for the record: the same id and the record's table name.
    bool names(const ActionSync::Record& record) const;

    friend bool operator==(const CameBack&, const CameBack&) = default;
};

// The record named with its field texts (SQL literals): the title is the text of "name"
// (companies, projects, repository links), "title" (to-dos) or "note" (time entries) when
// that field holds a quoted text; anything else gives none.
CameBack cameBack(const ActionSync::Record& record,
                  const std::map<std::string, std::string>& fields);

// Refuses a rejoin, a join or an adoption; the reason is the whole message, unchanged,
// since callers recognise some reasons by their text.
class Failed : public std::runtime_error {
public:
    explicit Failed(std::string reason) : std::runtime_error(reason), reason_(std::move(reason)) {}
    const std::string& reason() const { return reason_; }

    friend bool operator==(const Failed& a, const Failed& b) { return a.reason_ == b.reason_; }

private:
    std::string reason_;
};

// The value's SQL literal: NULL, a decimal integer, the shortest real that reads back the
// same (exponent form when very small or large), a quoted text with its quotes doubled,
// X'…' with upper-case hex digits.
std::string sqlLiteral(const DatabaseValue& value);

}  // namespace quib::Rejoin
