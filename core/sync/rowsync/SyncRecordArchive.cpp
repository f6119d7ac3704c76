/*
 * Writes a record as compact JSON and reads it back, either whole or as system fields alone. Both
 * forms share one head with a format number, and the reader takes the field maps as optional, so
 * it accepts either. Each value is wrapped in an object with a single member whose key names its
 * kind, which keeps integers, dates and doubles apart. Bytes that are no archive of this format
 * throw, while an archive with a malformed member yields no record.
 */
#include "sync/rowsync/SyncRecordArchive.hpp"

#include <openssl/evp.h>

#include <limits>
#include <span>

#include "support/Crypto.hpp"
#include "support/Json.hpp"

namespace quib {

namespace {

// Written into each archive and compared on reading; raising it makes archives stored earlier
// unreadable to read().
constexpr int archiveFormat = 1;
// A record, its two maps, one value and a list of texts inside it.
constexpr int archiveDepth = 6;

// Strict RFC 4648 with padding; none for anything else.
std::optional<std::string> archiveBase64Decoded(const std::string& text) {
    // Padded base64 comes in groups of four characters, so another length is refused before
    // decoding.
    if (text.size() % 4 != 0) return std::nullopt;
    if (text.empty()) return std::string();
    // EVP_DecodeBlock takes the length as an int, so a longer text would be cut by the cast below.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    // Checked by hand because EVP_DecodeBlock tolerates surrounding whitespace. An equals sign may
    // stand only in the last two places, and in the last but one only if another follows: "TQ=="
    // passes, "TQ=A" and "T=Q=" do not.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                              (c >= '0' && c <= '9') || c == '+' || c == '/';
        const bool padding =
            c == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text[i + 1] == '=');
        if (!alphabet && !padding) return std::nullopt;
    }
    std::string out(text.size() / 4 * 3, '\0');
    const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (written < 0) return std::nullopt;
    // The decoder counts padding as zero bytes, so these are taken off: "TQ==" decodes to 3 bytes,
    // of which 1 is real.
    std::size_t size = static_cast<std::size_t>(written);
    if (text.ends_with("==")) {
        size -= 2;
    } else if (text.ends_with("=")) {
        size -= 1;
    }
    out.resize(size);
    return out;
}

// The key chosen here has to match the kinds that archivedValue knows; a new kind needs a branch
// in both.
Json archiveValueJson(const CloudValue& value) {
    Json out = Json::object();
    if (auto v = value.intValue()) {
        out["int"] = *v;
    } else if (auto s = value.string()) {
        out["string"] = *s;
    } else if (auto b = value.bytes()) {
        out["bytes"] =
            base64(std::span(reinterpret_cast<const std::uint8_t*>(b->data()), b->size()));
    } else if (auto d = value.date()) {
        out["date"] = std::int64_t{d->time_since_epoch().count()};
    } else if (auto list = value.strings()) {
        out["strings"] = *list;
    } else if (auto real = value.doubleValue()) {
        out["double"] = *real;
    }
    return out;
}

// The parser holds non-negative numbers as unsigned, so they are checked against the signed
// maximum: 9223372036854775807 passes and one more gives none. Numbers with a fraction part, such
// as 1.0, give none too.
std::optional<std::int64_t> archiveInt64(const Json& json) {
    if (json.is_number_unsigned()) {
        const auto value = json.get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(value);
    }
    if (json.is_number_integer()) return json.get<std::int64_t>();
    return std::nullopt;
}

std::optional<CloudValue> archivedValue(const Json& json) {
    // Exactly one member is required, since its key alone tells the kind.
    if (!json.is_object() || json.size() != 1) return std::nullopt;
    const std::string kind = json.begin().key();
    const Json& v = json.begin().value();
    if (kind == "int") {
        if (auto number = archiveInt64(v)) return CloudValue::ofInt(*number);
        return std::nullopt;
    }
    if (kind == "string" && v.is_string()) return CloudValue::ofString(v.get<std::string>());
    if (kind == "bytes" && v.is_string()) {
        if (auto bytes = archiveBase64Decoded(v.get<std::string>()))
            return CloudValue::ofBytes(*bytes);
        return std::nullopt;
    }
    if (kind == "date") {
        if (auto ms = archiveInt64(v)) return CloudValue::ofDate(Instant(Milliseconds(*ms)));
        return std::nullopt;
    }
    if (kind == "strings" && v.is_array()) {
        CloudValue::Strings texts;
        for (const auto& text : v) {
            // One element that is no text rejects the whole list, so a list is never read back
            // shortened.
            if (!text.is_string()) return std::nullopt;
            texts.push_back(text.get<std::string>());
        }
        return CloudValue::ofStrings(std::move(texts));
    }
    // A whole double is written without a fraction and reads back as an integer.
    if (kind == "double" && v.is_number()) return CloudValue::ofDouble(v.get<double>());
    return std::nullopt;
}

// The optional members are left out when absent, not written as null, because the reader refuses a
// change tag or time of the wrong type. systemFields writes the same members by hand, so a change
// here has to be made there too.
Json archiveHead(const SyncRecord& record) {
    Json out = Json::object();
    out["format"] = archiveFormat;
    out["type"] = record.type;
    out["name"] = record.name;
    out["zone"] = record.zone;
    if (record.changeTag) out["changeTag"] = *record.changeTag;
    if (record.modified)
        out["modified"] = std::int64_t{record.modified->time_since_epoch().count()};
    return out;
}

std::string archiveText(const Json& json) {
    return writeJson(json, {.pretty = false, .escapeSlashes = true});
}

}  // namespace

// The members have to be added in alphabetical order to match the sorted output. A record without
// tag and time gives {"format":1,"name":"a","type":"t","zone":"z"}.
std::string SyncRecordArchive::systemFields(const SyncRecord& record) {
    // Written as writeJson writes the head (keys in sorted order, no spaces), without
    // building a tree: every applied record stores one.
    const JsonStringEscapes escapes{.slashes = true};
    std::string out = "{";
    auto member = [&](std::string_view key) {
        // Longer than the opening brace means that a member has already been written, so a comma
        // is due.
        if (out.size() > 1) out += ',';
        appendJsonString(out, key, escapes);
        out += ':';
    };
    if (record.changeTag) {
        member("changeTag");
        appendJsonString(out, *record.changeTag, escapes);
    }
    member("format");
    out += std::to_string(archiveFormat);
    if (record.modified) {
        member("modified");
        out += std::to_string(std::int64_t{record.modified->time_since_epoch().count()});
    }
    member("name");
    appendJsonString(out, record.name, escapes);
    member("type");
    appendJsonString(out, record.type, escapes);
    member("zone");
    appendJsonString(out, record.zone, escapes);
    out += '}';
    return out;
}

std::string SyncRecordArchive::whole(const SyncRecord& record) {
    Json out = archiveHead(record);
    Json fields = Json::object();
    for (const auto& [key, value] : record.fields) fields[key] = archiveValueJson(value);
    Json encrypted = Json::object();
    for (const auto& [key, value] : record.encrypted) {
        // Null stands for a key listed without a value, so that state survives the round trip.
        encrypted[key] = value ? archiveValueJson(*value) : Json(nullptr);
    }
    out["fields"] = std::move(fields);
    out["encrypted"] = std::move(encrypted);
    return archiveText(out);
}

// Throws Unreadable for bytes that are too large, no JSON or of another format, and returns none
// when the format fits but a member is missing or malformed.
std::optional<SyncRecord> SyncRecordArchive::read(std::string_view bytes) {
    // Checked before parsing, so oversized input costs no parsing work.
    if (bytes.size() > maxBytes) throw Unreadable("the record's bytes are larger than 4 MB");
    Json json;
    try {
        json = parseJson(bytes, archiveDepth);
    } catch (const JsonParseError& error) {
        // The parser's error is turned into Unreadable, so callers have one type to catch for such
        // bytes.
        throw Unreadable(std::string("the record's bytes are no record: ") + error.what());
    }
    // The format is looked at before the other members, whose meaning depends on it.
    const auto format = json.is_object() ? json.find("format") : json.end();
    if (!json.is_object() || format == json.end() || *format != archiveFormat) {
        throw Unreadable("the record's bytes are of another format");
    }
    auto text = [&](const char* key) -> std::optional<std::string> {
        const auto found = json.find(key);
        if (found == json.end() || !found->is_string()) return std::nullopt;
        return found->get<std::string>();
    };
    const auto type = text("type");
    const auto name = text("name");
    const auto zone = text("zone");
    if (!type || !name || !zone) return std::nullopt;
    SyncRecord record(*type, *name, *zone);
    // The lookup above gives none both for a missing member and for one that is no string, so
    // presence is tested separately: a missing tag is fine, a wrong one rejects the record.
    if (json.contains("changeTag")) {
        record.changeTag = text("changeTag");
        if (!record.changeTag) return std::nullopt;
    }
    if (const auto modified = json.find("modified"); modified != json.end()) {
        const auto ms = archiveInt64(*modified);
        if (!ms) return std::nullopt;
        record.modified = Instant(Milliseconds(*ms));
    }
    // A system-fields archive has neither map and reads back as a record with both empty.
    if (const auto fields = json.find("fields"); fields != json.end()) {
        if (!fields->is_object()) return std::nullopt;
        for (const auto& [key, value] : fields->items()) {
            auto read = archivedValue(value);
            // One unreadable value rejects the record as a whole, so a caller never gets it with
            // fields silently missing.
            if (!read) return std::nullopt;
            record.fields.emplace(key, std::move(*read));
        }
    }
    if (const auto encrypted = json.find("encrypted"); encrypted != json.end()) {
        if (!encrypted->is_object()) return std::nullopt;
        for (const auto& [key, value] : encrypted->items()) {
            if (value.is_null()) {
                record.encrypted.emplace(key, std::nullopt);
                continue;
            }
            auto read = archivedValue(value);
            if (!read) return std::nullopt;
            record.encrypted.emplace(key, std::move(*read));
        }
    }
    return record;
}

}  // namespace quib
