/*
 * Loads and writes rows of the device table and tidies machine names. A row is read into a Device,
 * changed there and written back whole, so a save is only as fresh as the copy it started from.
 * Times go through their stored text form in both directions, ids through raw bytes, and absent
 * optionals through NULL. The two functions at the end build on these and choose between
 * inserting, updating and leaving the row alone.
 */
#include "actionlog/DeviceRows.hpp"

#include <chrono>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "actionlog/ActionScope.hpp"
#include "database/Database.hpp"
#include "model/GraphemeCount.hpp"

namespace quib {

namespace {

// None for NULL and also for text that does not parse, so an unreadable optional time reads as
// absent, where requiredInstant throws.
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

// Ids are bound as raw bytes, and every lookup by id must bind the same form: SQLite never finds a
// text equal to a blob.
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

bool isMachineNameBreak(UChar32 c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isMachineNameBlank(UChar32 c) {
    return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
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

std::string machineNameLine(std::string_view text) {
    // Every line break becomes one space, so CR LF leaves two.
    std::string joined;
    joined.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t from = i;
        UChar32 c = 0;
        // Moves i past one whole character. Ill-formed bytes give a negative c, which is no break,
        // so they are copied unchanged.
        U8_NEXT(bytes, i, length, c);
        if (isMachineNameBreak(c)) {
            joined += ' ';
        } else {
            joined.append(
                text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(i - from)));
        }
    }
    const auto* line = reinterpret_cast<const std::uint8_t*>(joined.data());
    const auto size = static_cast<std::int32_t>(joined.size());
    std::int32_t first = 0;
    while (first < size) {
        std::int32_t next = first;
        UChar32 c = 0;
        U8_NEXT(line, next, size, c);
        if (!isMachineNameBlank(c)) break;
        first = next;
    }
    std::int32_t last = size;
    // Stops at first, so a text of blanks alone gives an empty line. A tab, "Studio", CR and LF
    // end up here as "Studio" and two spaces, and leave as "Studio".
    while (last > first) {
        std::int32_t before = last;
        UChar32 c = 0;
        U8_PREV(line, first, before, c);
        if (!isMachineNameBlank(c)) break;
        last = before;
    }
    return joined.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first));
}

std::optional<std::string> normalizedMachineName(std::string_view text) {
    std::string name = machineNameLine(text);
    // The limit counts graphemes of the trimmed line, not bytes: 60 pass, 61 give none.
    if (name.empty() || graphemeCount(name) > machineNameLimit) return std::nullopt;
    return name;
}

// Changes nothing when no row has the id. updatedAt is written as given, so a caller that wants it
// moved must set it first.
void saveDevice(Database& db, const Device& device) {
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
    // Starts from the existing row because the save writes every column: the forget, successor and
    // time values must be carried over. updatedAt stays as it was too.
    Device device = *existing;
    device.name = name;
    saveDevice(db, device);
}

Device deviceRowMakingIfMissing(Database& db, const Uuid& id, Instant now) {
    if (auto existing = fetchDevice(db, id)) return *existing;
    Instant at = now - std::chrono::seconds(1);
    // The stored key is folded to upper case but the argument is not, so a match counts on
    // id.text() being upper case. With no entries MIN gives NULL, which is not a string, and the
    // default stays.
    DatabaseValue first =
        db.scalar("SELECT MIN(startedAt) FROM time_entry WHERE UPPER(deviceKey) = ?", {id.text()});
    if (const auto* text = std::get_if<std::string>(&first)) {
        // Only a start before now replaces the default. With now at 10:00:00, a first entry at
        // 09:15:00 dates the row 09:15:00; with none, or one at 10:05:00, it is 09:59:59.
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
