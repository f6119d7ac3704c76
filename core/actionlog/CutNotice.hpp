#pragma once
// What another Mac's actions took from this Mac's timers when the log merge received them:
// one notice per other Mac, one item per cut entry, with the sentences that tell the user
// and the JSON form the notice is kept in beside its line.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Json.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct CutNotice {
    struct Item {
        // Why the entry was cut.
        enum class Kind { moved, stopped, answered, opposite };

        Uuid entryId;
        std::string title;
        std::int64_t secondsLost = 0;
        Kind kind = Kind::stopped;

        // The entry's sentence under a headline that already names the other Mac.
        std::string line() const;
        // The entry's sentence on its own, naming the other Mac.
        std::string line(std::string_view otherMachine) const;

        // {"entryId", "title", "secondsLost", "kind"}, the id in upper case.
        Json toJson() const;
        // Every member is required; throws JsonDecodeError.
        static Item fromJson(const Json& json);

        friend bool operator==(const Item&, const Item&) = default;
    };

    std::string machineKey;  // the Mac whose edit or answer stood
    std::string machine;     // its name as the notice shows it
    std::vector<Item> items;

    // "moved", "stopped", "answered", "opposite".
    static std::string_view kindName(Item::Kind kind);
    // Exact, case-sensitive; nothing for any other text.
    static std::optional<Item::Kind> kindNamed(std::string_view name);

    // The notice with the items merged in, one at a time: an item for an entry already
    // listed takes that item's place with both losses summed; any other is appended.
    CutNotice adding(const std::vector<Item>& more) const;

    // The headline: the one item's sentence naming the machine, else
    // "<n> entries changed on <machine>".
    std::string text() const;
    // The detail lines under the headline: one per item without the machine's name, none for
    // a notice of fewer than two items.
    std::vector<std::string> lines() const;

    // A loss in whole minutes, halves away from zero: "0 min", "1 h", "1 h 30 min".
    static std::string minutes(std::int64_t seconds);

    Json toJson() const;
    // Every member is required; throws JsonDecodeError.
    static CutNotice fromJson(const Json& json);
    // The stored form: compact JSON, as the stored formats write it.
    std::string storedText() const;
    // A stored notice, or none when it is not JSON or does not decode.
    static std::optional<CutNotice> readStored(std::string_view text);

    friend bool operator==(const CutNotice&, const CutNotice&) = default;
};

}  // namespace quib
