/*
 * Turns a sync status, its progress and the time of the last sync into the parts of the settings
 * row. `make` sets the account notice and the helper sentence first, so both are there even when
 * the status is off, then takes the line from `SyncStatus::line`. The status kind is judged before
 * the progress phase: an unavailable, signed-out or failed sync shows no progress bar, whatever
 * the phase. Nothing is kept between calls.
 */
#include "sync/rowsync/SyncRowStyle.hpp"

#include "actionlog/ActionScope.hpp"

namespace quib {

namespace {

std::string rowLevelList(const LevelNames& names) {
    using Level = LevelNames::Level;
    return names.plural(Level::company) + ", " + names.plural(Level::project) + ", " +
           names.plural(Level::todo);
}

}  // namespace

std::string SyncRowStyle::helperText(const LevelNames& names) {
    return rowLevelList(names) +
           " and time entries in your private iCloud database. No Quib server.";
}

std::string SyncRowStyle::firstSyncHelperText(const LevelNames& names) {
    return rowLevelList(names) +
           " and time entries from this Mac are being copied to your private iCloud database. "
           "Anything your other Macs already synced is added here. Keep tracking as usual; if "
           "the Mac sleeps, sync carries on when it wakes.";
}

SyncRowStyle SyncRowStyle::make(const SyncStatus& status, const SyncProgress& progress,
                                const std::optional<Instant>& lastSyncAt, bool isOn,
                                std::string_view locale, const LevelNames& names,
                                const Calendar& calendar, const SyncStatus::TimeText& time) {
    // The default formatter captures this owned copy rather than the view, so it holds no pointer
    // into the caller's text.
    const std::string localeId(locale);
    const SyncStatus::TimeText stamp =
        time ? time : SyncStatus::TimeText([localeId, calendar](Instant instant) {
            return SyncStatus::stamp(instant, systemNow(), calendar, localeId);
        });
    SyncRowStyle style;
    style.showsAccountNotice = progress.showsAccountNotice;
    style.helper = helperText(names);
    using Kind = SyncStatus::Kind;
    if (status.kind() == Kind::off) return style;
    style.line = status.line(progress, lastSyncAt, locale, stamp);
    switch (status.kind()) {
        case Kind::unavailable:
        case Kind::noAccount:
            style.symbol = Symbol::unavailable;
            return style;
        case Kind::error:
            style.symbol = Symbol::failed;
            if (isOn) style.link = Link{Link::Kind::tryAgain, true};
            return style;
        default:
            break;
    }
    switch (progress.phase) {
        case SyncProgress::Phase::normal: {
            // Waiting uploads count as busy even when the status is idle, in step with `line`,
            // which then begins with "Syncing" too.
            const bool busy = status.kind() == Kind::syncing || progress.pending >= 1;
            style.symbol = busy ? Symbol::syncing : Symbol::upToDate;
            // Whether the link is usable follows the kind alone: idle with 3 pending shows the
            // syncing symbol yet leaves the link enabled.
            if (isOn) style.link = Link{Link::Kind::syncNow, status.kind() != Kind::syncing};
            return style;
        }
        case SyncProgress::Phase::firstSync:
            style.helper = firstSyncHelperText(names);
            // Only the helper differs between the two upload phases; they share the symbol and the
            // fraction, and neither offers a link.
            [[fallthrough]];
        case SyncProgress::Phase::accountChanged:
            style.symbol = Symbol::syncing;
            style.progress = progress.fraction();
            return style;
    }
    return style;
}

}  // namespace quib
