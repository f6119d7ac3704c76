/*
 * Gives a connection its number and tells listeners when it closes. The number travels in a marker
 * attached to an SQL function on the connection; SQLite destroys that function at close, which
 * drops the number and calls the listeners. One mutex guards the map and the listener list, and no
 * listener runs under it.
 */
#include "database/ConnectionRegistry.hpp"

#include <sqlite3.h>

#include <atomic>
#include <unordered_map>
#include <vector>

#include "database/Database.hpp"
#include "database/DatabaseError.hpp"

namespace quib {

namespace {

// SQLite calls a function's destructor when the connection that holds the
// function closes: that is the moment a connection's entries must go.
constexpr const char* markerFunction = "quib_connection_id";

struct Marker {
    std::uint64_t id;
    sqlite3* handle;
};

struct Directory {
    std::mutex mutex;
    std::unordered_map<sqlite3*, std::uint64_t> ids;
    std::vector<std::function<void(std::uint64_t)>> listeners;
};

Directory& directory() {
    // This instance is not deleted, so a connection that closes during static destruction still
    // finds a live mutex.
    static Directory* instance = new Directory();
    return *instance;
}

// Atomic because connectionId increments it without the lock.
std::atomic<std::uint64_t> nextId{1};

void answerId(sqlite3_context* context, int /*argc*/, sqlite3_value** /*argv*/) {
    auto* marker = static_cast<Marker*>(sqlite3_user_data(context));
    sqlite3_result_int64(context, static_cast<sqlite3_int64>(marker->id));
}

void connectionClosed(void* data) {
    auto* marker = static_cast<Marker*>(data);
    std::vector<std::function<void(std::uint64_t)>> listeners;
    {
        Directory& d = directory();
        std::lock_guard lock(d.mutex);
        auto found = d.ids.find(marker->handle);
        // A marker whose registration failed is not in the map, so the id must match before the
        // entry goes.
        if (found != d.ids.end() && found->second == marker->id) d.ids.erase(found);
        listeners = d.listeners;
    }
    for (auto& listener : listeners) listener(marker->id);
    delete marker;
}

}  // namespace

std::uint64_t connectionId(Database& db) {
    sqlite3* handle = db.handle();
    Directory& d = directory();
    {
        std::lock_guard lock(d.mutex);
        auto found = d.ids.find(handle);
        if (found != d.ids.end()) return found->second;
    }
    // The lock is released by now: a failed registration runs connectionClosed at once, which
    // takes the same mutex and would deadlock.
    auto* marker = new Marker{nextId++, handle};
    int rc = sqlite3_create_function_v2(handle, markerFunction, 0, SQLITE_UTF8, marker, answerId,
                                        nullptr, nullptr, connectionClosed);
    if (rc != SQLITE_OK) {
        // SQLite has already run the destructor on failure.
        throw DatabaseError::fromConnection(handle, rc);
    }
    std::lock_guard lock(d.mutex);
    d.ids[handle] = marker->id;
    return marker->id;
}

void onConnectionClosed(std::function<void(std::uint64_t)> listener) {
    Directory& d = directory();
    std::lock_guard lock(d.mutex);
    d.listeners.push_back(std::move(listener));
}

}  // namespace quib
