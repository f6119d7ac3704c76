#include "sync/cloud/CloudNames.hpp"

#include <array>

#include "support/Uuid.hpp"
#include "sync/PathNames.hpp"

namespace quib::CloudNames {

namespace {

constexpr std::string_view batchRecordSuffix = ".quibbatch";
constexpr std::string_view claimRecordSuffix = ".claim";

bool hasRecordSuffix(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Which bytes are upper-case hex digits, looked up rather than compared: every name a reader
// asks of the index has its key told this way.
constexpr std::array<bool, 256> upperHexBytes = [] {
    std::array<bool, 256> bytes{};
    for (char c = '0'; c <= '9'; ++c) bytes[static_cast<unsigned char>(c)] = true;
    for (char c = 'A'; c <= 'F'; ++c) bytes[static_cast<unsigned char>(c)] = true;
    return bytes;
}();

}  // namespace

// Exactly the texts a parsed key formats back to: the 8-4-4-4-12 form in upper-case hex.
// Told without parsing, as the index's names are built for every row a reader asks of.
bool isKey(std::string_view text) {
    if (text.size() != keyLength) return false;
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return false;
    // Group by group, so that no byte asks whether it is a hyphen's place.
    auto hex = [&](std::size_t from, std::size_t to) {
        bool all = true;
        for (std::size_t i = from; i < to; ++i) {
            all &= upperHexBytes[static_cast<unsigned char>(text[i])];
        }
        return all;
    };
    return hex(0, 8) && hex(9, 13) && hex(14, 18) && hex(19, 23) && hex(24, keyLength);
}

std::optional<std::string> batchRecord(std::string_view key, std::string_view name) {
    if (!isBatchName(name)) return std::nullopt;
    if (isKey(key)) {
        std::string record;
        record.reserve(key.size() + 1 + name.size() - batchRecordSuffix.size());
        record.append(key).append("-").append(
            name.substr(0, name.size() - batchRecordSuffix.size()));
        return record;
    }
    const auto id = Uuid::parse(key);
    if (!id) return std::nullopt;
    std::string canonical = id->text();
    if (!isKey(canonical)) return std::nullopt;
    return canonical + "-" + std::string(name.substr(0, name.size() - batchRecordSuffix.size()));
}

std::string claimRecord(std::string_view key, std::int64_t first) {
    // "<key>-<nineteen digits>", made in one allocation as the claim's id is, its slash
    // turned into the dash: every claim a listing reads is looked up by this name.
    if (isKey(key)) {
        std::string record = claimCacheKey(key, first);
        record[key.size()] = '-';
        return record;
    }
    const std::string canonical = canonicalKey(key);
    std::string record = claimCacheKey(canonical, first);
    record[canonical.size()] = '-';
    return record;
}

std::optional<Parsed> parse(std::string_view record, std::string_view type) {
    if (type == pathType) {
        if (record == pathRecord) return Parsed(PathRecord{});
        return std::nullopt;
    }
    if (type == claimType) {
        if (record.size() != claimNameLength || record[keyLength] != '-') return std::nullopt;
        const std::string_view key = record.substr(0, keyLength);
        if (!isKey(key)) return std::nullopt;
        const auto seq = parseClaimName(std::string(record.substr(keyLength + 1)) +
                                        std::string(claimRecordSuffix));
        if (!seq) return std::nullopt;
        return Parsed(ClaimRecord{std::string(key), *seq});
    }
    if (type == batchType) {
        if (record.size() != batchNameLength || record[keyLength] != '-') return std::nullopt;
        const std::string_view key = record.substr(0, keyLength);
        if (!isKey(key)) return std::nullopt;
        std::string file =
            std::string(record.substr(keyLength + 1)) + std::string(batchRecordSuffix);
        const auto batch = parseBatchName(file);
        if (!batch) return std::nullopt;
        return Parsed(BatchRecord{std::string(key), std::move(file), batch->first, batch->last,
                                  batch->writer});
    }
    return std::nullopt;
}

std::optional<std::string> recordForId(std::string_view id) {
    const std::size_t slash = id.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view key = id.substr(0, slash);
    const std::string_view file = id.substr(slash + 1);
    if (!isKey(key)) return std::nullopt;
    if (const auto seq = parseClaimName(file)) return claimRecord(key, *seq);
    if (hasRecordSuffix(file, batchRecordSuffix) && parseBatchName(file)) {
        return std::string(key) + "-" +
               std::string(file.substr(0, file.size() - batchRecordSuffix.size()));
    }
    return std::nullopt;
}

}  // namespace quib::CloudNames
