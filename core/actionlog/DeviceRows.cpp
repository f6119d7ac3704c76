#include "actionlog/DeviceRows.hpp"

#include <chrono>

#include "actionlog/ActionScope.hpp"
#include "database/Database.hpp"

namespace quib {

namespace {

std::optional<Instant> optionalInstant(const Row& row, std::string_view column) {
    auto text = row.optionalText(column);
    if (!text) return std::nullopt;
    return parseStoredInstant(*text);
}

Instant requiredInstant(const Row& row, std::string_view column) {
    auto parsed = parseStoredInstant(row.text(column));
    if (!parsed) {
        throw DatabaseError("device." + std::string(column) + " is not a stored time", 20);
    }
    return *parsed;
}

DatabaseValue textOrNull(const std::optional<std::string>& text) {
    return text ? DatabaseValue(*text) : DatabaseValue(std::monostate{});
}

DatabaseValue instantOrNull(const std::optional<Instant>& at) {
    return at ? DatabaseValue(storedInstantText(*at)) : DatabaseValue(std::monostate{});
}

DatabaseValue blobOf(const Uuid& id) {
    return Blob(id.bytes().begin(), id.bytes().end());
}

void insertDevice(Database& db, const Device& device) {
    db.execute(
        "INSERT INTO device(id, name, forgottenAt, forgottenSeq, successor, statedBy, createdAt, "
        "updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {blobOf(device.id), device.name, instantOrNull(device.forgottenAt),
         device.forgottenSeq ? DatabaseValue(*device.forgottenSeq)
                             : DatabaseValue(std::monostate{}),
         textOrNull(device.successor), textOrNull(device.statedBy),
         storedInstantText(device.createdAt), storedInstantText(device.updatedAt)});
}

// Length in characters (code points) of UTF-8 text.
std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if ((c & 0xC0) != 0x80) ++count;
    }
    return count;
}

bool startsWithAny(std::string_view text, std::size_t at, std::string_view piece) {
    return text.substr(at, piece.size()) == piece;
}

}  // namespace

std::optional<Device> fetchDevice(Database& db, const Uuid& id) {
    auto row = db.queryRow(
        "SELECT id, name, forgottenAt, forgottenSeq, successor, statedBy, createdAt, updatedAt "
        "FROM device WHERE id = ?",
        {blobOf(id)});
    if (!row) return std::nullopt;
    Device device;
    device.id = row->uuid("id");
    device.name = row->text("name");
    device.forgottenAt = optionalInstant(*row, "forgottenAt");
    device.forgottenSeq = row->optionalInteger("forgottenSeq");
    device.successor = row->optionalText("successor");
    device.statedBy = row->optionalText("statedBy");
    device.createdAt = requiredInstant(*row, "createdAt");
    device.updatedAt = requiredInstant(*row, "updatedAt");
    return device;
}

std::optional<std::string> normalizedMachineName(std::string_view text) {
    // Line breaks: U+000A..U+000D, U+0085, U+2028, U+2029; each becomes a space.
    std::string joined;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x0A && c <= 0x0D) {
            joined += ' ';
            ++i;
        } else if (startsWithAny(text, i, "\xC2\x85")) {
            joined += ' ';
            i += 2;
        } else if (startsWithAny(text, i, "\xE2\x80\xA8") ||
                   startsWithAny(text, i, "\xE2\x80\xA9")) {
            joined += ' ';
            i += 3;
        } else {
            joined += static_cast<char>(c);
            ++i;
        }
    }
    // Trim spaces and tabs (and the Unicode no-break and ideographic spaces).
    auto blankAt = [&](std::size_t i) -> std::size_t {
        unsigned char c = static_cast<unsigned char>(joined[i]);
        if (c == ' ' || c == '\t') return 1;
        if (startsWithAny(joined, i, "\xC2\xA0")) return 2;
        if (startsWithAny(joined, i, "\xE3\x80\x80")) return 3;
        return 0;
    };
    std::size_t first = 0;
    while (first < joined.size()) {
        std::size_t width = blankAt(first);
        if (width == 0) break;
        first += width;
    }
    std::size_t last = joined.size();
    while (last > first) {
        if (joined[last - 1] == ' ' || joined[last - 1] == '\t') {
            --last;
        } else if (last - first >= 2 && startsWithAny(joined, last - 2, "\xC2\xA0")) {
            last -= 2;
        } else if (last - first >= 3 && startsWithAny(joined, last - 3, "\xE3\x80\x80")) {
            last -= 3;
        } else {
            break;
        }
    }
    std::string name = joined.substr(first, last - first);
    if (name.empty() || characterCount(name) > 60) return std::nullopt;
    return name;
}

void announceDeviceRow(Database& db, const std::optional<Device>& existing, const std::string& name,
                       const Uuid& id, Instant now) {
    if (!existing) {
        Device device;
        device.id = id;
        device.name = name;
        device.createdAt = now;
        device.updatedAt = now;
        insertDevice(db, device);
        return;
    }
    Device device = *existing;
    device.name = name;
    db.execute(
        "UPDATE device SET name = ?, forgottenAt = ?, forgottenSeq = ?, successor = ?, "
        "statedBy = ?, createdAt = ?, updatedAt = ? WHERE id = ?",
        {device.name, instantOrNull(device.forgottenAt),
         device.forgottenSeq ? DatabaseValue(*device.forgottenSeq)
                             : DatabaseValue(std::monostate{}),
         textOrNull(device.successor), textOrNull(device.statedBy),
         storedInstantText(device.createdAt), storedInstantText(device.updatedAt),
         blobOf(device.id)});
}

Device deviceRowMakingIfMissing(Database& db, const Uuid& id, Instant now) {
    if (auto existing = fetchDevice(db, id)) return *existing;
    Instant at = now - std::chrono::seconds(1);
    DatabaseValue first =
        db.scalar("SELECT MIN(startedAt) FROM time_entry WHERE UPPER(deviceKey) = ?", {id.text()});
    if (const auto* text = std::get_if<std::string>(&first)) {
        if (auto started = parseStoredInstant(*text); started && *started < now) at = *started;
    }
    Device device;
    device.id = id;
    device.createdAt = at;
    device.updatedAt = at;
    ScopeSettings settings;
    settings.background = true;
    ActionScope::scope(
        db, ActionKind::machineAnnounce, [&] { insertDevice(db, device); }, settings);
    return device;
}

}  // namespace quib
