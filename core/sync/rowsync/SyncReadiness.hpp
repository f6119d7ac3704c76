#pragma once
// Whether the row sync can be used on this Mac now, as the onboarding flow asks before it
// switches it on.
#include <string>

namespace quib {

class SyncReadiness {
public:
    enum class Kind { unavailable, ready, noAccount, temporarilyUnavailable };

    // `reason` is a sentence fragment, such as "iCloud is restricted on this Mac".
    static SyncReadiness unavailable(std::string reason) {
        return {Kind::unavailable, std::move(reason)};
    }
    static SyncReadiness ready() { return {Kind::ready, {}}; }
    static SyncReadiness noAccount() { return {Kind::noAccount, {}}; }
    static SyncReadiness temporarilyUnavailable() { return {Kind::temporarilyUnavailable, {}}; }

    Kind kind() const { return kind_; }
    // Empty but for `unavailable`.
    const std::string& reason() const { return reason_; }

    friend bool operator==(const SyncReadiness&, const SyncReadiness&) = default;

private:
    SyncReadiness(Kind kind, std::string reason) : kind_(kind), reason_(std::move(reason)) {}

    Kind kind_ = Kind::ready;
    std::string reason_;
};

}  // namespace quib
