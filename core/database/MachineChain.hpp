#pragma once
// The machine keys that stand for one Mac across rejoins.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quib {

class Database;

// A key that reads as a UUID becomes its upper-case text; any other text stays.
std::string canonicalMachineKey(std::string_view key);

struct MachineChain {
    std::vector<std::string> keys;  // oldest first, the newest last; never empty
    std::vector<std::string> stated;
    std::map<std::string, std::int64_t> ownTo;

    // The last sequence number of `key` that is this Mac's own: 0 off the chain,
    // the largest value for the newest key and for stated devices.
    std::int64_t ownedUpTo(std::string_view key) const;
    bool owns(std::string_view key, std::int64_t seq) const { return ownedUpTo(key) >= seq; }

    friend bool operator==(const MachineChain&, const MachineChain&) = default;
};

// Reads the chain of `key` from log_rejoined (when present) and device.
MachineChain readMachineChain(Database& db, std::string_view key);

// The text-to-text map of a JSON object whose members are all texts; empty for
// anything else. Never throws.
std::map<std::string, std::string> decodeStringMap(std::string_view text);

}  // namespace quib
