#pragma once
// Everything the settings row of the row sync shows: the status line, a symbol, an action
// link, a progress bar while everything is uploaded, the account-change notice and the
// sentence under the row in the user's own level names.
#include <optional>
#include <string>
#include <string_view>

#include "model/Calendar.hpp"
#include "settings/LevelNames.hpp"
#include "sync/rowsync/SyncStatus.hpp"

namespace quib {

struct SyncRowStyle {
    enum class Symbol { upToDate, syncing, unavailable, failed };
    struct Link {
        enum class Kind { syncNow, tryAgain };
        Kind kind = Kind::syncNow;
        bool enabled = true;  // shown but not usable when false; always true for tryAgain

        friend bool operator==(const Link&, const Link&) = default;
    };

    static constexpr std::string_view accountNoticeTitle = "The iCloud account on this Mac changed";
    static constexpr std::string_view accountNoticeText =
        "Quib now syncs with the new account. This Mac's data is being copied to it, and anything "
        "already in that account is added here. Nothing is deleted from the previous account.";

    std::optional<std::string> line;
    std::optional<Symbol> symbol;
    std::optional<Link> link;
    std::optional<double> progress;
    bool showsAccountNotice = false;
    std::string helper;

    // `isOn`: switched on and usable. Without `time`, times are stamped against the current
    // time in `locale`.
    static SyncRowStyle make(const SyncStatus& status, const SyncProgress& progress,
                             const std::optional<Instant>& lastSyncAt, bool isOn,
                             std::string_view locale, const LevelNames& names,
                             const Calendar& calendar, const SyncStatus::TimeText& time = nullptr);

    static std::string helperText(const LevelNames& names);
    static std::string firstSyncHelperText(const LevelNames& names);

    friend bool operator==(const SyncRowStyle&, const SyncRowStyle&) = default;
};

}  // namespace quib
