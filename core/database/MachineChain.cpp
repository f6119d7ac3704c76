/*
 * Rebuilds the run of keys one Mac has used from the old-to-new pairs in log_rejoined, and tells
 * how far each key's actions are its own. readMachineChain loads the pairs into maps, walks back
 * and then forward from the asked key, and adds the devices stated by a key on that walk.
 * ownedUpTo answers from the finished value without touching the database. Keys are compared as
 * text, so both sides go through the same canonical form first.
 */
#include "database/MachineChain.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>

#include "database/Database.hpp"
#include "support/Json.hpp"
#include "support/Uuid.hpp"

namespace quib {

namespace {

constexpr std::int64_t unlimited = std::numeric_limits<std::int64_t>::max();

// A stored key as canonical UUID text; none for NULL, another type or a non-UUID text.
std::optional<std::string> uuidKey(const DatabaseValue& value) {
    const auto* text = std::get_if<std::string>(&value);
    if (text == nullptr) return std::nullopt;
    auto id = Uuid::parse(*text);
    if (!id) return std::nullopt;
    return id->text();
}

}  // namespace

std::string canonicalMachineKey(std::string_view key) {
    if (auto id = Uuid::parse(key)) return id->text();
    return std::string(key);
}

std::int64_t MachineChain::ownedUpTo(std::string_view key) const {
    std::string canonical = canonicalMachineKey(key);
    bool inKeys = std::find(keys.begin(), keys.end(), canonical) != keys.end();
    bool inStated = std::find(stated.begin(), stated.end(), canonical) != stated.end();
    if (!inKeys && !inStated) return 0;
    auto limit = ownTo.find(canonical);
    // The newest key and stated devices have no entry in ownTo, so a missing limit means no limit,
    // not zero.
    return limit != ownTo.end() ? limit->second : unlimited;
}

MachineChain readMachineChain(Database& db, std::string_view key) {
    std::string start = canonicalMachineKey(key);
    std::map<std::string, std::string> successor;
    std::map<std::string, std::string> predecessor;
    std::map<std::string, std::int64_t> limits;
    if (db.tableExists("log_rejoined")) {
        for (const Row& row : db.query("SELECT old, new, ownTo FROM log_rejoined ORDER BY old")) {
            auto oldKey = uuidKey(row[0]);
            auto newKey = uuidKey(row[1]);
            if (!oldKey || !newKey) continue;
            // If an old key came twice, the later row would win here, while try_emplace keeps the
            // first predecessor: with A to C and B to C, walking back from C reaches A.
            successor[*oldKey] = *newKey;
            predecessor.try_emplace(*newKey, *oldKey);
            if (const auto* limit = std::get_if<std::int64_t>(&row[2])) {
                limits[*oldKey] = *limit;
            } else {
                // Clears a limit left by an earlier row for the same key, so limit and successor
                // come from the same row.
                limits.erase(*oldKey);
            }
        }
    }
    MachineChain chain;
    chain.keys.push_back(start);
    // Stops both walks on a loop: with A to B and B to A, starting at A gives B, A and ends.
    std::set<std::string> met{start};
    for (auto back = predecessor.find(chain.keys.front());
         back != predecessor.end() && !met.count(back->second);
         back = predecessor.find(chain.keys.front())) {
        met.insert(back->second);
        chain.keys.insert(chain.keys.begin(), back->second);
    }
    for (auto next = successor.find(chain.keys.back());
         next != successor.end() && !met.count(next->second);
         next = successor.find(chain.keys.back())) {
        met.insert(next->second);
        chain.keys.push_back(next->second);
    }
    for (const Row& row :
         db.query("SELECT id, statedBy FROM device WHERE statedBy IS NOT NULL ORDER BY id")) {
        auto by = uuidKey(row[1]);
        // Tested against the chain's keys only; a device stated by another stated device is not
        // added.
        if (!by || !met.count(*by)) continue;
        std::optional<Uuid> id;
        if (const auto* blob = std::get_if<Blob>(&row[0])) {
            id = Uuid::fromBlob(*blob);
        } else if (const auto* text = std::get_if<std::string>(&row[0])) {
            id = Uuid::parse(*text);
        }
        if (id) chain.stated.push_back(id->text());
    }
    // Leaves out the last key. For keys A, B, C with a limit of 40 on A alone, ownTo holds A at 40
    // and B at unlimited.
    for (std::size_t i = 0; i + 1 < chain.keys.size(); ++i) {
        auto limit = limits.find(chain.keys[i]);
        chain.ownTo[chain.keys[i]] = limit != limits.end() ? limit->second : unlimited;
    }
    return chain;
}

std::map<std::string, std::string> decodeStringMap(std::string_view text) {
    std::map<std::string, std::string> result;
    try {
        Json value = parseJson(text);
        if (!value.is_object()) return {};
        for (auto& [name, member] : value.items()) {
            // One member that is not text discards those already read: {"a":"x","b":1} gives an
            // empty map.
            if (!member.is_string()) return {};
            result[name] = member.get<std::string>();
        }
    } catch (...) {
        return {};
    }
    return result;
}

}  // namespace quib
