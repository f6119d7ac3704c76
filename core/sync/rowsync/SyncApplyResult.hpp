#pragma once
// What one apply of fetched changes did not do: records and deletions it could not apply,
// deletions it kept back for a local change, local deletions it undid, and a failure of the
// derived work (link copies) that did not undo the rest.
#include <optional>
#include <string>
#include <vector>

namespace quib {

struct SyncApplyFailure {
    std::string recordName;
    std::string message;

    friend bool operator==(const SyncApplyFailure&, const SyncApplyFailure&) = default;
};

struct SyncApplyResult {
    std::vector<SyncApplyFailure> failures;  // deletions, then records, then parked records
    std::vector<std::string> keptLocally;
    std::vector<std::string> revived;  // ascending
    std::optional<std::string> derivedFailure;

    bool isClean() const { return failures.empty() && !derivedFailure; }

    friend bool operator==(const SyncApplyResult&, const SyncApplyResult&) = default;
};

}  // namespace quib
