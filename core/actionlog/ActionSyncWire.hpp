#pragma once
// An action in transit between Macs: the sixteen values of a logged action, the seen
// clock held as a map. Batches on a sync path carry wires as JSON, the inbox keeps them
// as rows, and the outgoing side makes them from the log.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actionlog/ActionSync.hpp"
#include "database/DatabaseValue.hpp"
#include "support/Json.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct LoggedAction;
class Row;
class Statement;

namespace ActionSync {

// The wire format version this build writes and can apply; a held action of a later
// version stays in the inbox as unreadable.
inline constexpr std::int64_t formatVersion = 1;
// How far, in seconds, an action's wall clock may run ahead of this Mac's before the
// action is held.
inline constexpr double clockBound = 300;

struct Wire {
    // The values as given, for the memberwise form: Wire(Wire::Values{.machine = ...}).
    struct Values {
        std::string machine{};
        std::int64_t seq = 0;
        std::int64_t atWall = 0;
        std::int64_t atCount = 0;
        std::string kind{};
        std::optional<std::string> group{};
        std::string table{};
        Uuid target{};
        std::string op{};
        std::string fields{};
        bool background = false;
        std::optional<SeenMap> seen{};
        std::int64_t version = formatVersion;
        std::optional<bool> groupEnd{};
        std::optional<std::string> origin{};
        std::optional<std::string> saw{};
    };

    // Plain variables: assigning one later applies no rule. Every way of making a wire
    // below makes `machine` and the keys of `seen` canonical and leaves an empty `seen`
    // absent.
    std::string machine{};
    std::int64_t seq = 0;
    std::int64_t atWall = 0;
    std::int64_t atCount = 0;
    std::string kind{};
    std::optional<std::string> group{};  // column grp
    std::string table{};                 // column tbl
    Uuid target{};
    std::string op{};
    std::string fields{};
    bool background = false;
    std::optional<SeenMap> seen{};
    std::int64_t version = formatVersion;
    std::optional<bool> groupEnd{};
    std::optional<std::string> origin{};
    std::optional<std::string> saw{};

    Wire() = default;
    explicit Wire(Values values);
    // Throws what ActionSync::seen throws for the action's seen text.
    explicit Wire(const LoggedAction& action);
    explicit Wire(LoggedAction&& action);
    // A row of `action` or `action_inbox`; throws DatabaseError for a missing column
    // and what ActionSync::seen throws.
    static Wire fromRow(const Row& row);

    // A peer's wire: the required members with their exact types (integers as JSON
    // integers within 64 bits, `target` a UUID text), the optional ones missing or null.
    // Throws JsonDecodeError. Version, kind, table and op are not checked here.
    static Wire fromJson(const Json& json);
    // The text of one wire, parsed with the nesting limit; throws JsonParseError too.
    static Wire decode(std::string_view text);
    // The optional members only when present, `target` in upper case.
    Json toJson() const;
    // The wire alone as it stands inside a batch: compact, sorted keys, "/" as "\/".
    std::string encoded() const;
    // The same bytes appended to `out`, written straight from the values: a batch of
    // nearly a megabyte is written without a document built first.
    void appendEncoded(std::string& out) const;

    // "machine:seq".
    std::string id() const { return machine + ":" + std::to_string(seq); }
    // The seen map as compact JSON with sorted keys; none when absent or empty.
    std::optional<std::string> seenText() const;
    // The sixteen values in the column order of the log's tables: target as a 16-byte
    // blob, flags as 0 or 1, absent values as NULL.
    std::vector<DatabaseValue> insertArguments() const;
    // Binds the insert arguments, in that order, to the statement's first sixteen places;
    // the texts are bound where they stand, so the statement runs before the wire changes.
    void bindInsert(Statement& statement) const;
    // The wire as a row of `action`, read back as a logged action.
    LoggedAction loggedAction() const;

    friend bool operator==(const Wire&, const Wire&) = default;
};

}  // namespace ActionSync
}  // namespace quib

template <>
struct std::hash<quib::ActionSync::Wire> {
    std::size_t operator()(const quib::ActionSync::Wire& wire) const noexcept;
};
