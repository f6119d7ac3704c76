#include "sync/cloud/CloudNames.hpp"

#include "support/Uuid.hpp"
#include "sync/PathNames.hpp"

namespace quib::CloudNames {

namespace {

constexpr std::string_view batchRecordSuffix = ".quibbatch";
constexpr std::string_view claimRecordSuffix = ".claim";

bool hasRecordSuffix(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

bool isKey(std::string_view text) {
    if (text.size() != keyLength) return false;
    const auto id = Uuid::parse(text);
    return id && id->text() == text;
}

std::optional<std::string> batchRecord(std::string_view key, std::string_view name) {
    if (!parseBatchName(name)) return std::nullopt;
    const auto id = Uuid::parse(key);
    if (!id) return std::nullopt;
    std::string canonical = id->text();
    if (!isKey(canonical)) return std::nullopt;
    return canonical + "-" + std::string(name.substr(0, name.size() - batchRecordSuffix.size()));
}

std::string claimRecord(std::string_view key, std::int64_t first) {
    const std::string file = claimName(first);
    return canonicalKey(key) + "-" + file.substr(0, file.size() - claimRecordSuffix.size());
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
