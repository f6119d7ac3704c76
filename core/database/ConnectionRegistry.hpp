#pragma once
// State kept per open connection, process-wide. A connection is known by a
// number handed out once and never again, so a later connection that happens
// to get the same memory never inherits what an earlier one left behind; the
// entries of a connection are dropped when SQLite closes it.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace quib {

class Database;

// The connection's number; the first call on a connection assigns it.
std::uint64_t connectionId(Database& db);

// Runs `listener` with the number of every connection that closes from now on.
void onConnectionClosed(std::function<void(std::uint64_t)> listener);

// One dictionary from connection number to a value, behind its own lock. It
// must live as long as the process (it hears of every close from then on). The
// lock is held for one lookup or update only, never while a caller's code runs.
template <class T>
class ConnectionRegistry {
public:
    ConnectionRegistry() {
        onConnectionClosed([this](std::uint64_t id) { erase(id); });
    }
    ConnectionRegistry(const ConnectionRegistry&) = delete;
    ConnectionRegistry& operator=(const ConnectionRegistry&) = delete;

    std::optional<T> get(std::uint64_t id) const {
        std::lock_guard lock(mutex_);
        auto found = entries_.find(id);
        if (found == entries_.end()) return std::nullopt;
        return found->second;
    }
    void set(std::uint64_t id, T value) {
        std::lock_guard lock(mutex_);
        entries_.insert_or_assign(id, std::move(value));
    }
    // Replaces the value and answers the one it replaced.
    std::optional<T> exchange(std::uint64_t id, T value) {
        std::lock_guard lock(mutex_);
        std::optional<T> old;
        auto found = entries_.find(id);
        if (found != entries_.end()) old = std::move(found->second);
        entries_.insert_or_assign(id, std::move(value));
        return old;
    }
    void erase(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        entries_.erase(id);
    }
    // Changes the entry in place under the lock; `change` gets the current
    // value (none when absent) and answers the new one (none removes it).
    template <class F>
    void update(std::uint64_t id, F&& change) {
        std::lock_guard lock(mutex_);
        auto found = entries_.find(id);
        std::optional<T> current;
        if (found != entries_.end()) current = found->second;
        std::optional<T> next = change(current);
        if (next) {
            entries_.insert_or_assign(id, std::move(*next));
        } else if (found != entries_.end()) {
            entries_.erase(found);
        }
    }

private:
    mutable std::mutex mutex_;
    std::map<std::uint64_t, T> entries_;
};

}  // namespace quib
