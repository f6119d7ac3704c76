/*
 * Gathers a snapshot of the row sync from stored settings and the database, without changing
 * either. The shorter read passes one store in both roles.
 */
#include "sync/SyncStoredState.hpp"

#include <cmath>

#include "actionlog/AppDatabase.hpp"
#include "settings/UserDefaults.hpp"

namespace quib {

namespace {

// Seconds since 1970 as a time; a time no calendar can show (or none at all) is no time.
std::optional<Instant> lastSync(const UserDefaults& state) {
    // A missing value becomes 0, which the range check below turns into no time.
    const double seconds = state.storedDouble("iCloudLastSyncAt").value_or(0);
    constexpr double latest = 253402300799.0;  // 9999-12-31 23:59:59 UTC
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > latest) return std::nullopt;
    // The bound above keeps the product well inside 64 bits. Parts of a millisecond are dropped:
    // 1.2345 s becomes 1234 ms.
    return Instant(Milliseconds(static_cast<std::int64_t>(std::floor(seconds * 1000))));
}

}  // namespace

SyncStoredState SyncStoredState::read(const UserDefaults& settings,
                                      const std::optional<UserDefaults>& state, AppDatabase& db) {
    SyncStoredState stored;
    if (state) stored.lastSyncAt = lastSync(*state);
    // Comparing with true makes an unset key count as off.
    stored.enabled = settings.storedBool("iCloudSyncEnabled") == true;
    if (state) stored.accountChangeNotice = state->storedBool("iCloudAccountChangedNotice") == true;
    Database& writer = db.writer();
    stored.counts = db.read([&] { return SyncCounts::fetch(writer); });
    return stored;
}

SyncStoredState SyncStoredState::read(const UserDefaults& store, AppDatabase& db) {
    return read(store, store, db);
}

}  // namespace quib
