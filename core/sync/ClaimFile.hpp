#pragma once
// The claim that reserves a machine's first seq of a batch before the batch is placed:
// {"batch":"<batch name>","format":1,"length":N,"path":"<id>"}, N the byte count of the batch
// file as written and id the start of the folder the writing Mac had joined (left out by
// builds that did not write it, and where none is known). Whatever reads one found on a path
// goes through decodeClaim.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quib {

struct ClaimFile {
    static constexpr std::int64_t currentFormat = 1;

    std::int64_t format = currentFormat;
    std::string batch;
    std::int64_t length = 0;
    std::optional<std::string> path;

    // Compact, sorted keys, "/" as "\/".
    std::string encoded() const;

    friend bool operator==(const ClaimFile&, const ClaimFile&) = default;
};

// What a valid claim says: the batch it reserves and that batch's byte count.
struct ClaimRead {
    std::string batch;
    std::int64_t length = 0;

    friend bool operator==(const ClaimRead&, const ClaimRead&) = default;
};

// The claim in bytes from a path, or none: it must be a JSON object with a text "batch"
// that parses as a batch name, a whole "format" of at least 1 and a whole "length" of at
// least 0; unless anyFirst is set, the batch must start at expectedFirst. Never throws.
std::optional<ClaimRead> decodeClaim(std::string_view bytes, std::int64_t expectedFirst,
                                     bool anyFirst);

// Which start of the folder a valid claim was placed under: the batch it reserves, and the
// start's id where the claim names one as a UUID's canonical text (nothing for a claim of a
// build that did not name it, or one naming anything else). None for bytes that are no valid
// claim. Never throws.
struct ClaimedUnder {
    std::string batch;
    std::optional<std::string> path;

    friend bool operator==(const ClaimedUnder&, const ClaimedUnder&) = default;
};
std::optional<ClaimedUnder> decodeClaimedUnder(std::string_view bytes);

}  // namespace quib
