#pragma once
// The names of the files a path holds, read strictly before any content is trusted:
// another Mac, a file-sync client or anyone with access may have written them. None of
// these touches the disk or throws; each answers with a value or with nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quib {

// What a batch file name states: 19 digits of first, "-", 19 digits of last, "-", the
// writer's UUID in upper case, ".quibbatch".
struct BatchName {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::string writer;

    friend bool operator==(const BatchName&, const BatchName&) = default;
};

// A file-sync client's copy of a batch or claim file, under a name of its own.
struct CopyName {
    std::optional<std::string> base;  // the file it copies, when the name tells
    bool isClaim = false;

    friend bool operator==(const CopyName&, const CopyName&) = default;
};

// A UUID as its upper-case text, any other key upper-cased: the form in which the path
// side writes and compares machine keys.
std::string canonicalKey(std::string_view key);

// None unless first is at least 1, last at least first, both within 64 bits, and the
// writer is exactly a UUID's upper-case text.
std::optional<BatchName> parseBatchName(std::string_view name);
// Whether parseBatchName gives a name, told without making one.
bool isBatchName(std::string_view name);
// The last seq of the name parseBatchName gives, told without making its writer.
std::optional<std::int64_t> batchNameLast(std::string_view name);
// The same of its first seq.
std::optional<std::int64_t> batchNameFirst(std::string_view name);
// 19 digits and ".claim", at least 1.
std::optional<std::int64_t> parseClaimName(std::string_view name);
// The seq (below 1 as 0) as 19 digits, then ".claim".
std::string claimName(std::int64_t seq);
// The same names written onto the end of `into`, for a caller making many in one buffer:
// the 19 digits alone, and the claim's name.
void appendPaddedSeq(std::string& into, std::int64_t seq);
void appendClaimName(std::string& into, std::int64_t seq);
// "<key folder>/<19 digits>".
std::string claimCacheKey(std::string_view keyFolder, std::int64_t seq);

// None when the name is a batch or claim name itself, or copies neither.
std::optional<CopyName> copyBase(std::string_view name);
// The path file, batch, claim or key folder that a "." … ".icloud" placeholder stands for.
std::optional<std::string> placeholderTarget(std::string_view name);
// The number the key's last 12 characters write in hexadecimal (a snapshot key's cut).
std::optional<std::int64_t> snapshotCut(std::string_view key);

}  // namespace quib
