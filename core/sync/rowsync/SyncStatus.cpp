/*
 * Words the state of the sync for people. A thrown error enters through `failure`, which picks the
 * kind and lets `reason` choose the sentence; the resulting value then gives the short `text` or
 * the fuller `line`. `line` falls back on `text` for states in which counts say nothing. Otherwise
 * it looks at the progress phase first, then at what is pending, and last adds what is waiting or
 * locked.
 */
#include "sync/rowsync/SyncStatus.hpp"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include "model/TimeStamp.hpp"
#include "sync/SyncCounts.hpp"
#include "sync/cloud/CloudStore.hpp"

namespace quib {

namespace {

constexpr std::string_view statusDot = " \u00B7 ";
constexpr std::string_view statusEllipsis = "\u2026";

}  // namespace

// Only a `CloudError` is matched by its code; other exceptions give their `what()` unchanged.
// Codes with the same remedy share a sentence, and a code not listed gives the store's message, or
// the code's own text when there is no message.
std::string SyncStatus::reason(const std::exception& error) {
    const auto* cloud = dynamic_cast<const CloudError*>(&error);
    if (!cloud) return error.what();
    switch (cloud->code()) {
        case CloudErrorCode::networkUnavailable:
        case CloudErrorCode::networkFailure:
            return "no internet connection";
        case CloudErrorCode::serviceUnavailable:
        case CloudErrorCode::requestRateLimited:
        case CloudErrorCode::zoneBusy:
            return "iCloud is busy, Quib will try again";
        case CloudErrorCode::notAuthenticated:
            return "sign in to iCloud in System Settings";
        case CloudErrorCode::quotaExceeded:
            return "iCloud storage is full";
        case CloudErrorCode::accountTemporarilyUnavailable:
            return "iCloud isn't ready on this Mac yet; check your Apple Account in System "
                   "Settings";
        default:
            // The store's own words, as the service describes its errors.
            return cloud->message() ? *cloud->message()
                                    : std::string(cloudErrorCodeText(cloud->code()));
    }
}

// The kind matters beyond the wording: `noAccount` carries no reason and `line` adds no last sync
// time to it, while an error gets both.
SyncStatus SyncStatus::failure(const std::exception& error) {
    const auto* cloud = dynamic_cast<const CloudError*>(&error);
    if (cloud && cloud->code() == CloudErrorCode::notAuthenticated) return noAccount();
    return SyncStatus::error(reason(error));
}

std::string SyncStatus::text() const {
    switch (kind_) {
        case Kind::unavailable:
            return "Not available" + std::string(statusDot) + reason_;
        case Kind::error:
            return "Could not sync" + std::string(statusDot) + reason_;
        case Kind::off:
            return "Off";
        case Kind::noAccount:
            return "Not available" + std::string(statusDot) +
                   "sign in to iCloud in System Settings";
        case Kind::idle:
            return "Up to date";
        case Kind::syncing:
            return "Syncing" + std::string(statusEllipsis);
    }
    return {};
}

// Both ICU calls report through the same `status`, and a failure in either leaves `text` empty, so
// plain digits are returned: 1234 is "1,234" in en_US and "1234" after a failure.
std::string SyncStatus::count(std::int64_t value, std::string_view locale) {
    UErrorCode status = U_ZERO_ERROR;
    const auto formatted =
        icu::number::NumberFormatter::withLocale(icu::Locale(std::string(locale).c_str()))
            .formatInt(value, status);
    std::string text;
    if (U_SUCCESS(status)) {
        const icu::UnicodeString unicode = formatted.toString(status);
        if (U_SUCCESS(status)) unicode.toUTF8String(text);
    }
    return text.empty() ? std::to_string(value) : text;
}

std::string SyncStatus::line(const SyncProgress& progress, const std::optional<Instant>& lastSyncAt,
                             std::string_view locale, const TimeText& time) const {
    switch (kind_) {
        case Kind::unavailable:
        case Kind::off:
        case Kind::noAccount:
            return text();
        case Kind::error: {
            if (!lastSyncAt) return text();
            std::string why = reason_;
            // The sentence below brings its own period: "disk full." becomes "disk full. Last
            // synced", not "disk full.. Last synced".
            if (why.ends_with('.')) why.pop_back();
            return "Could not sync" + std::string(statusDot) + why + ". Last synced " +
                   time(*lastSyncAt);
        }
        case Kind::idle:
        case Kind::syncing:
            break;
    }
    const auto uploaded = count(progress.uploaded(), locale);
    const auto total = count(progress.total, locale);
    // This phase and the account change return early, so waiting and locked records are left out
    // of the line until the phase is normal.
    if (progress.phase == SyncProgress::Phase::firstSync) {
        return "First sync" + std::string(statusDot) + "uploading " + uploaded + " of " + total +
               " records";
    }
    if (progress.phase == SyncProgress::Phase::accountChanged) {
        return "Uploading to the new account" + std::string(statusDot) + uploaded + " of " + total +
               " records";
    }
    std::string line;
    // Pending entries win over the kind: idle with 2 pending reads "Syncing… 2 entries to upload"
    // and leaves out the last sync time.
    if (progress.pending >= 1) {
        line = "Syncing" + std::string(statusEllipsis) + " " + count(progress.pending, locale) +
               " " + (progress.pending == 1 ? "entry" : "entries") + " to upload";
    } else if (kind_ == Kind::syncing) {
        line = "Syncing" + std::string(statusEllipsis);
    } else {
        line = "Up to date";
        // `time` must hold a function once there is a last sync time, since calling an empty
        // `std::function` throws.
        if (lastSyncAt) line += std::string(statusDot) + time(*lastSyncAt);
    }
    // The waiting and locked clauses follow whichever beginning was chosen, so a line that says
    // "Up to date" can still carry them.
    if (progress.orphans == 1) {
        line += std::string(statusDot) + "1 record waiting for its parent";
    } else if (progress.orphans > 1) {
        line += std::string(statusDot) + count(progress.orphans, locale) +
                " records waiting for their parent";
    }
    if (progress.locked >= 1) {
        line += std::string(statusDot) +
                SyncCounts::lockedClause(progress.locked,
                                         [&](std::int64_t n) { return count(n, locale); });
    }
    return line;
}

std::string SyncStatus::stamp(Instant instant, Instant now, const Calendar& calendar,
                              std::string_view locale) {
    return TimeStamp::text(instant, now, calendar, locale);
}

}  // namespace quib
