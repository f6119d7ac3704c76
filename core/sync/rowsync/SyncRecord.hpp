#pragma once
// One row as the row sync sends it to the record store and reads it back: the record's type
// and name in its zone, plain fields, encrypted values and the store's system fields (the
// version tag and the modification time). An encrypted key may be listed without a value:
// the store had it, this Mac cannot decrypt it.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "support/Instant.hpp"
#include "sync/cloud/CloudStore.hpp"

namespace quib {

struct SyncRecord {
    std::string type;
    std::string name;
    std::string zone;
    CloudFields fields;
    std::map<std::string, std::optional<CloudValue>> encrypted;
    std::optional<std::string> changeTag;
    std::optional<Instant> modified;

    SyncRecord() = default;
    SyncRecord(std::string recordType, std::string recordName, std::string recordZone);

    std::optional<CloudValue> field(std::string_view key) const;
    // No value removes the field.
    void setField(const std::string& key, std::optional<CloudValue> value);
    // None both for an absent key and for one listed without a value.
    std::optional<CloudValue> encryptedValue(std::string_view key) const;
    void setEncrypted(const std::string& key, std::optional<CloudValue> value);

    // The same record ID: name and zone.
    bool sameID(const SyncRecord& other) const { return name == other.name && zone == other.zone; }

    // The record as the store takes it, its tag included; a listed key without a value
    // cannot travel and is left out.
    CloudRecord cloudRecord() const;
    // A record the store gave, with the encrypted keys it listed but could not decrypt.
    static SyncRecord fromCloud(const CloudRecord& record, std::string zone,
                                const std::set<std::string>& undecrypted = {});

    friend bool operator==(const SyncRecord&, const SyncRecord&) = default;
};

}  // namespace quib
