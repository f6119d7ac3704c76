#include "sync/PathNames.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <limits>

#include "actionlog/Batch.hpp"
#include "support/NumberText.hpp"
#include "support/Uuid.hpp"

namespace quib {

namespace {

constexpr std::string_view batchSuffix = ".quibbatch";
constexpr std::string_view claimSuffix = ".claim";
constexpr std::size_t digitCount = 19;
constexpr std::size_t batchStemBytes = 76;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Eight ASCII digits read as one little-endian word into their value; false when any byte
// is no digit. Every listing reads two numbers from every batch name.
bool eightDigits(const char* text, std::uint64_t& value) {
    std::uint64_t word = 0;
    std::memcpy(&word, text, sizeof word);
    // Each byte 0x30..0x39: its high half 3, and adding 6 keeps it there.
    if (((word & 0xF0F0F0F0F0F0F0F0ULL) |
         (((word + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) >> 4)) !=
        0x3333333333333333ULL) {
        return false;
    }
    word -= 0x3030303030303030ULL;
    // Pairs of digits, then pairs of pairs, the first digit in the lowest byte.
    word = word * 10 + (word >> 8);
    value = (((word & 0x000000FF000000FFULL) * 0x000F424000000064ULL) +
             (((word >> 16) & 0x000000FF000000FFULL) * 0x0000271000000001ULL)) >>
            32;
    return true;
}

// Nineteen ASCII digits as a number within 64 bits; none beyond the range.
std::optional<std::int64_t> nineteenDigitNumber(std::string_view digits) {
    if (digits.size() != digitCount) return std::nullopt;
    std::uint64_t value = 0;
    std::size_t at = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t high = 0;
        std::uint64_t middle = 0;
        if (!eightDigits(digits.data(), high) || !eightDigits(digits.data() + 8, middle)) {
            return std::nullopt;
        }
        value = high * 100000000ULL + middle;
        at = 16;
    }
    for (; at < digitCount; ++at) {
        const char c = digits[at];
        if (!isDigit(c)) return std::nullopt;
        // Nineteen digits always fit the unsigned range; the signed one is checked below.
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
}

// The number (none below 1 counts as 0) as nineteen digits, zeros in front, written at
// `out`: claim names are made several times a listing for every claim.
void writeNineteenDigits(char* out, std::int64_t number) {
    auto value = static_cast<std::uint64_t>(number < 1 ? 0 : number);
    char digits[digitCount + 1];
    for (std::size_t at = digitCount + 1; at > 1; at -= 2) {
        std::memcpy(digits + at - 2, &digitPairs[2 * (value % 100)], 2);
        value /= 100;
    }
    std::memcpy(out, digits + 1, digitCount);
}

// The same, onto the end of `into`.
void appendNineteenDigits(std::string& into, std::int64_t number) {
    char digits[digitCount];
    writeNineteenDigits(digits, number);
    into.append(digits, digitCount);
}

int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The text from the n-th code point before its end (the whole text when it is shorter).
std::string_view lastCodePoints(std::string_view text, std::size_t count) {
    std::size_t start = text.size();
    std::size_t seen = 0;
    while (start > 0 && seen < count) {
        --start;
        // A continuation byte belongs to the code point that began before it.
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) ++seen;
    }
    return text.substr(start);
}

}  // namespace

std::string canonicalKey(std::string_view key) {
    return Batch::normalisedKey(key);
}

namespace {

// Exactly a UUID's upper-case text, the 8-4-4-4-12 form: the one form a writer formats back
// to, told without parsing as every batch name a listing holds is parsed several times.
// Which bytes are upper-case hex digits, asked of every writer in every batch name listed.
constexpr std::array<bool, 256> upperHexBytes = [] {
    std::array<bool, 256> table{};
    for (char c = '0'; c <= '9'; ++c) table[static_cast<unsigned char>(c)] = true;
    for (char c = 'A'; c <= 'F'; ++c) table[static_cast<unsigned char>(c)] = true;
    return table;
}();

bool isUpperUuidText(std::string_view text) {
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
        text[23] != '-') {
        return false;
    }
    // The hyphens' places are known: each group of digits is checked straight through.
    static constexpr std::array<std::array<std::size_t, 2>, 5> groups = {
        {{0, 8}, {9, 13}, {14, 18}, {19, 23}, {24, 36}}};
    for (const auto& [from, to] : groups) {
        for (std::size_t i = from; i < to; ++i) {
            if (!upperHexBytes[static_cast<unsigned char>(text[i])]) return false;
        }
    }
    return true;
}

struct BatchFields {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::string_view writer;
};

std::optional<BatchFields> batchFields(std::string_view name) {
    if (!name.ends_with(batchSuffix)) return std::nullopt;
    const std::string_view stem = name.substr(0, name.size() - batchSuffix.size());
    if (stem.size() != batchStemBytes || stem[19] != '-' || stem[39] != '-') return std::nullopt;
    const std::optional<std::int64_t> first = nineteenDigitNumber(stem.substr(0, 19));
    const std::optional<std::int64_t> last = nineteenDigitNumber(stem.substr(20, 19));
    if (!first || !last || *first < 1 || *last < *first) return std::nullopt;
    const std::string_view writer = stem.substr(40);
    // Upper-case hex and hyphens only, so a writer that passes is already in canonical
    // form: no need to format it again to compare.
    if (!isUpperUuidText(writer)) return std::nullopt;
    return BatchFields{.first = *first, .last = *last, .writer = writer};
}

}  // namespace

std::optional<BatchName> parseBatchName(std::string_view name) {
    const std::optional<BatchFields> fields = batchFields(name);
    if (!fields) return std::nullopt;
    return BatchName{
        .first = fields->first, .last = fields->last, .writer = std::string(fields->writer)};
}

bool isBatchName(std::string_view name) {
    return batchFields(name).has_value();
}

std::optional<std::int64_t> batchNameLast(std::string_view name) {
    const std::optional<BatchFields> fields = batchFields(name);
    if (!fields) return std::nullopt;
    return fields->last;
}

std::optional<std::int64_t> batchNameFirst(std::string_view name) {
    const std::optional<BatchFields> fields = batchFields(name);
    if (!fields) return std::nullopt;
    return fields->first;
}

std::optional<std::int64_t> parseClaimName(std::string_view name) {
    if (!name.ends_with(claimSuffix)) return std::nullopt;
    const std::optional<std::int64_t> seq =
        nineteenDigitNumber(name.substr(0, name.size() - claimSuffix.size()));
    if (!seq || *seq < 1) return std::nullopt;
    return seq;
}

void appendPaddedSeq(std::string& into, std::int64_t seq) {
    appendNineteenDigits(into, seq);
}

void appendClaimName(std::string& into, std::int64_t seq) {
    appendNineteenDigits(into, seq);
    into.append(claimSuffix);
}

std::string claimName(std::int64_t seq) {
    std::string name;
    name.reserve(digitCount + claimSuffix.size());
    appendNineteenDigits(name, seq);
    name.append(claimSuffix);
    return name;
}

std::string claimCacheKey(std::string_view keyFolder, std::int64_t seq) {
    // Written in place, in one allocation: a pass's analysis asks for the key of every
    // claim of every chain, and a reader again for each it reads.
    std::string id(keyFolder.size() + 1 + digitCount, '/');
    std::memcpy(id.data(), keyFolder.data(), keyFolder.size());
    writeNineteenDigits(id.data() + keyFolder.size() + 1, seq);
    return id;
}

std::optional<CopyName> copyBase(std::string_view name) {
    if (parseBatchName(name) || parseClaimName(name)) return std::nullopt;
    // A sync client adds its mark before the suffix or after it, set off by a space; a name
    // that goes on otherwise past the suffix is some other file.
    const auto marksACopy = [name](std::size_t at, std::string_view suffix) {
        const std::string_view rest = name.substr(at + suffix.size());
        return rest.empty() || rest.front() == ' ';
    };
    if (const std::size_t at = name.find(batchSuffix); at != std::string_view::npos) {
        if (!marksACopy(at, batchSuffix)) return std::nullopt;
        // Only a name whose first 76 bytes are ASCII can give a base, so a byte prefix
        // is the character prefix wherever it matters.
        std::string candidate(name.substr(0, batchStemBytes));
        candidate += batchSuffix;
        CopyName copy{.base = std::nullopt, .isClaim = false};
        if (parseBatchName(candidate)) copy.base = std::move(candidate);
        return copy;
    }
    if (const std::size_t at = name.find(claimSuffix);
        at != std::string_view::npos && name.size() >= digitCount + 1 &&
        !isDigit(name[digitCount])) {
        if (!marksACopy(at, claimSuffix)) return std::nullopt;
        for (std::size_t i = 0; i < digitCount; ++i) {
            if (!isDigit(name[i])) return std::nullopt;
        }
        std::string candidate(name.substr(0, digitCount));
        candidate += claimSuffix;
        CopyName copy{.base = std::nullopt, .isClaim = true};
        if (parseClaimName(candidate)) copy.base = std::move(candidate);
        return copy;
    }
    return std::nullopt;
}

std::optional<std::string> placeholderTarget(std::string_view name) {
    constexpr std::string_view placeholderSuffix = ".icloud";
    if (name.size() <= 8 || !name.starts_with('.') || !name.ends_with(placeholderSuffix)) {
        return std::nullopt;
    }
    const std::string_view inner = name.substr(1, name.size() - 1 - placeholderSuffix.size());
    if (inner.starts_with("quib-path") && inner.ends_with(".json")) return std::string(inner);
    if (parseBatchName(inner) || parseClaimName(inner)) return std::string(inner);
    if (const std::optional<Uuid> id = Uuid::parse(inner); id && id->text() == inner) {
        return std::string(inner);
    }
    return std::nullopt;
}

std::optional<std::int64_t> snapshotCut(std::string_view key) {
    std::string_view text = lastCodePoints(key, 12);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        const int digit = hexValue(c);
        if (digit < 0) return std::nullopt;
        // Twelve hexadecimal digits never leave 64 bits; checked all the same.
        if (__builtin_mul_overflow(value, 16, &value) ||
            __builtin_add_overflow(value, negative ? -digit : digit, &value)) {
            return std::nullopt;
        }
    }
    return value;
}

}  // namespace quib
