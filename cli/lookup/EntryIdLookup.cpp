/*
 * Turns the start of an id, as typed, into the one time entry it belongs to. The typed text is
 * trimmed, stripped of dashes, checked and upper-cased, and then becomes a range of 16-byte keys,
 * so the database can find the matching ids by comparison alone. Lookup::entryIdByPrefix settles
 * the ids found on one or throws when there are several, and a second read fetches that entry's
 * row. The range search relies on clean upper-case digits, so the checks have to come first.
 */
#include "cli/lookup/EntryIdLookup.hpp"

#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "cli/frame/CLIError.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/lookup/Lookup.hpp"
#include "database/RecordAccess.hpp"
#include "model/CaseMapping.hpp"

namespace quib::cli {

namespace {

// Lookup::resolveIdPrefix has the same bound written out as 8 and finds nothing below it. Lowering
// only this one would turn "too short" into "No entry has the id".
constexpr std::size_t minimumDigits = 8;

bool isAsciiHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The hexadecimal digits, with their full-width forms.
bool isEntryIdHexDigit(UChar32 c) {
    return (c < 0x80 && isAsciiHex(static_cast<char>(c))) || (c >= 0xFF10 && c <= 0xFF19) ||
           (c >= 0xFF21 && c <= 0xFF26) || (c >= 0xFF41 && c <= 0xFF46);
}

// How many characters the text holds, or none when one of them is no hexadecimal digit.
std::optional<std::size_t> hexCharacters(std::string_view text) {
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    std::size_t count = 0;
    // Steps by code point, not by byte: a full-width digit is three bytes of UTF-8 but counts
    // once.
    for (std::int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
        if (!isEntryIdHexDigit(unicode.char32At(i))) return std::nullopt;
        ++count;
    }
    return count;
}

// Takes upper-case digits only: 'B' gives 11, while 'b' would give 43.
int nibble(char c) {
    return c <= '9' ? c - '0' : c - 'A' + 10;
}

// The 16 bytes of the 32 digits.
Blob entryIdBytesOf(const std::string& digits) {
    Blob bytes(16);
    for (std::size_t i = 0; i < 16; ++i) {
        // Two digits make a byte, the high half first: "3F" is 3 * 16 + 15 = 63.
        bytes[i] = static_cast<std::uint8_t>(nibble(digits[2 * i]) * 16 + nibble(digits[2 * i + 1]));
    }
    return bytes;
}

std::string bareText(const Uuid& id) {
    std::string text = id.text();
    text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
    return text;
}

}  // namespace

std::vector<Uuid> entryIdsWithPrefix(Database& db, std::string_view digits) {
    std::vector<Uuid> ids;
    // Beyond 32 digits the padding length below would wrap round, and nibble needs the upper-case
    // letters.
    if (digits.size() > 32 || !std::all_of(digits.begin(), digits.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        })) {
        return ids;
    }
    // The shortest and longest ids with this start: "3FA85F64" is followed by 24 zeros in one and
    // 24 Fs in the other. A whole id needs no padding, so both ends are equal and BETWEEN, which
    // includes its ends, finds just that key.
    const std::string low = std::string(digits) + std::string(32 - digits.size(), '0');
    const std::string high = std::string(digits) + std::string(32 - digits.size(), 'F');
    for (const Row& row : db.query("SELECT id FROM time_entry WHERE id BETWEEN ? AND ?",
                                   {entryIdBytesOf(low), entryIdBytesOf(high)})) {
        ids.push_back(row.uuid("id"));
    }
    // Every text sorts before every blob, so this stretch of the index holds the text ids
    // alone: none in a database the app wrote, a few in one an old version left.
    for (const Row& row :
         db.query("SELECT id FROM time_entry WHERE id >= '' AND id < x''")) {
        const auto id = row.optionalUuid("id");
        if (id && bareText(*id).starts_with(digits)) ids.push_back(*id);
    }
    return ids;
}

TimeEntry findEntryByIdPrefix(std::string_view typed, const CLIContext& context) {
    const std::string trimmed = casemapping::trimWhitespaceAndNewlines(typed);
    std::string digits = trimmed;
    digits.erase(std::remove(digits.begin(), digits.end(), '-'), digits.end());
    const auto characters = hexCharacters(digits);
    // Tested apart from the count, because a text of dashes alone leaves nothing, for which
    // hexCharacters gives 0 and not none.
    if (digits.empty() || !characters) {
        throw CLIError::usage("\"" + std::string(typed) + "\" is not an entry id; `" + tool +
                              " entry list --ids` prints them.");
    }
    if (*characters < minimumDigits) {
        throw CLIError::usage("\"" + std::string(typed) +
                              "\" is too short for an entry id; give at least " +
                              std::to_string(minimumDigits) + " characters of one, as `" + tool +
                              " entry list --ids` prints them.");
    }
    // Full-width digits pass through unchanged; entryIdsWithPrefix finds nothing for them, so they
    // end as not found and not as a usage error.
    std::transform(digits.begin(), digits.end(), digits.begin(), [](char c) {
        return (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
    });

    const std::vector<Uuid> ids = context.db->read(
        [&] { return entryIdsWithPrefix(context.db->writer(), digits); });
    const auto notFound = [&] {
        return CLIError::notFound("No entry has the id " + trimmed + ".", {});
    };
    const std::optional<Uuid> id = Lookup::entryIdByPrefix(trimmed, ids, context.names);
    if (!id) throw notFound();
    // A text id is found by its text, as stored in either case.
    std::vector<TimeEntry> found = context.db->read([&] {
        return fetchRecords<TimeEntry>(
            context.db->writer(), "id IN (?, ?, ?)",
            {columnValue(*id), ColumnValue(id->text()), ColumnValue(id->lowerText())});
    });
    // The two reads are separate, so an entry matched by the first can be gone by the second.
    if (found.empty()) throw notFound();
    return std::move(found.front());
}

}  // namespace quib::cli
