/*
 * Holds a row in memory and converts it to and from the cloud's record form. Encrypted keys have
 * three states, absent, listed without a value and listed with one, and the conversions differ in
 * which of these they keep.
 */
#include "sync/rowsync/SyncRecord.hpp"

namespace quib {

SyncRecord::SyncRecord(std::string recordType, std::string recordName, std::string recordZone)
    : type(std::move(recordType)), name(std::move(recordName)), zone(std::move(recordZone)) {}

std::optional<CloudValue> SyncRecord::field(std::string_view key) const {
    const auto found = fields.find(std::string(key));
    if (found == fields.end()) return std::nullopt;
    return found->second;
}

void SyncRecord::setField(const std::string& key, std::optional<CloudValue> value) {
    if (value) {
        fields.insert_or_assign(key, std::move(*value));
    } else {
        fields.erase(key);
    }
}

std::optional<CloudValue> SyncRecord::encryptedValue(std::string_view key) const {
    const auto found = encrypted.find(std::string(key));
    if (found == encrypted.end()) return std::nullopt;
    return found->second;
}

// Passing no value removes the key; it does not list it as undecryptable. That state comes from
// building the map directly, as fromCloud does.
void SyncRecord::setEncrypted(const std::string& key, std::optional<CloudValue> value) {
    if (value) {
        encrypted.insert_or_assign(key, std::move(value));
    } else {
        encrypted.erase(key);
    }
}

// Zone and modification time are not carried over, so a caller of fromCloud has to supply the zone
// again.
CloudRecord SyncRecord::cloudRecord() const {
    CloudRecord record;
    record.name = name;
    record.type = type;
    record.fields = fields;
    for (const auto& [key, value] : encrypted) {
        if (value) record.encrypted.emplace(key, *value);
    }
    record.changeTag = changeTag;
    return record;
}

SyncRecord SyncRecord::fromCloud(const CloudRecord& record, std::string zone,
                                 const std::set<std::string>& undecrypted) {
    SyncRecord out(record.type, record.name, std::move(zone));
    out.fields = record.fields;
    for (const auto& [key, value] : record.encrypted) out.encrypted.emplace(key, value);
    // emplace leaves existing keys alone, so a key that is both decrypted and named as undecrypted
    // keeps its value.
    for (const auto& key : undecrypted) out.encrypted.emplace(key, std::nullopt);
    out.changeTag = record.changeTag;
    out.modified = record.modified;
    return out;
}

}  // namespace quib
