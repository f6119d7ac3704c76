#pragma once
// The unit in which actions travel between Macs: a run of one machine's consecutive
// wires, written by one Mac, stored on a path as JSON under a name that states the first
// and last seq and the writer. The size rules here are also how the action log refuses
// a change too large to travel, so every size is the bytes the one JSON writer writes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actionlog/ActionSyncWire.hpp"
#include "support/Json.hpp"

namespace quib {

struct Batch {
    static constexpr std::int64_t currentFormat = 1;
    // The limit of a batch's JSON in bytes: 900,000, not 2^20.
    static constexpr std::int64_t maxBytes = 900'000;

    std::int64_t format = currentFormat;
    std::string machine;  // normalised key form
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::string writer;  // normalised key form
    std::vector<ActionSync::Wire> wires;

    Batch() = default;
    // Format 1, both keys normalised, first and last from the first and last wire (0 for
    // none); the wires neither sorted nor checked.
    Batch(std::string_view machine, std::string_view writer, std::vector<ActionSync::Wire> wires);

    // A UUID as its upper-case text, any other key upper-cased.
    static std::string normalisedKey(std::string_view key);

    // first and last as 19 digits each (below 1 as zeros), the writer normalised:
    // "0000000000000000001-0000000000000000012-WRITER.quibbatch".
    static std::string name(std::int64_t first, std::int64_t last, std::string_view writer);
    std::string name() const { return name(first, last, writer); }

    // {"first","format","last","machine","wires","writer"}.
    Json toJson() const;
    // Compact, sorted keys at every level, "/" as "\/".
    std::string encoded() const;
    // All six members with their exact types, each wire as a peer's wire; nothing else
    // is checked. Throws JsonDecodeError.
    static Batch fromJson(const Json& json);
    // Parsed with the nesting limit; throws JsonParseError too.
    static Batch decode(std::string_view text);
    // Whether `bytes` could be the start of a batch's text, cut short or still arriving:
    // nothing but JSON white space, or an object's opening after it.
    static bool mayBegin(std::string_view bytes);
    // Whether `bytes` could be the start of the very batch a name of `key` promises: an
    // object's opening, whose members as far as they are whole state that first and last
    // seq, that machine and that writer (keys ignoring case). The start of another batch
    // copied under the name never could.
    static bool mayBeginAs(std::string_view bytes, std::string_view key, std::int64_t first,
                           std::int64_t last, std::string_view writer);

    // Whether a batch read under a name and key is the batch that name promises: its
    // keys (ignoring case), first, last, one wire per seq of the range, in order, all of
    // the key's machine. A range whose count the 64-bit range cannot hold matches nothing.
    bool matchesName(std::string_view key, std::int64_t first, std::int64_t last,
                     std::string_view writer) const;

    // The bytes left for one action in a batch of this machine and writer (the machine
    // when no writer is given).
    static std::int64_t maxWireBytes(std::string_view machine,
                                     std::optional<std::string_view> writer = std::nullopt);
    // A cheap upper bound of the wire's JSON (six bytes per byte of its texts and 1,024
    // for the rest) within the budget. The action log's SQL pre-bound uses the same rule.
    static constexpr std::int64_t estimateFactor = 6;
    static constexpr std::int64_t estimateAllowance = 1024;
    static bool fitsByEstimate(const ActionSync::Wire& wire, std::int64_t budget);
    // Whether the wire fits in a batch of its own; encodes it only when the bound does not
    // already say so.
    static bool fitsAlone(const ActionSync::Wire& wire,
                          std::optional<std::string_view> writer = std::nullopt);
    static bool oversized(const ActionSync::Wire& wire,
                          std::optional<std::string_view> writer = std::nullopt) {
        return !fitsAlone(wire, writer);
    }

    // The wires in batches of at most maxBytes, cut after a group's end where one falls in
    // the run, else at the size limit. A wire too large for any batch goes alone. Each
    // wire is encoded once; no batch is encoded to be measured.
    static std::vector<Batch> cut(const std::vector<ActionSync::Wire>& wires,
                                  std::string_view machine, std::string_view writer,
                                  std::int64_t limit);

    friend bool operator==(const Batch&, const Batch&) = default;
};

// One batch as read from a path: the name and key it was found under.
struct FetchedBatch {
    std::string name;
    std::string key;
    Batch batch;

    // "key/name".
    std::string id() const { return key + "/" + name; }

    friend bool operator==(const FetchedBatch&, const FetchedBatch&) = default;
};

}  // namespace quib
