#pragma once
// Refuses the commit of a transaction that changed a logged table outside
// every action scope and quiet stretch.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "database/Database.hpp"

namespace quib {

// The guard's refusal.
class UnscopedWrite : public std::exception {
public:
    explicit UnscopedWrite(std::string table)
        : table_(std::move(table)),
          sentence_("a write to " + table_ + " outside an action scope") {}
    const std::string& table() const { return table_; }
    const char* what() const noexcept override { return sentence_.c_str(); }
    friend bool operator==(const UnscopedWrite& a, const UnscopedWrite& b) {
        return a.table_ == b.table_;
    }

private:
    std::string table_;
    std::string sentence_;
};

// A change group that cannot travel in one sync batch.
class ChangeTooLarge : public std::exception {
public:
    static constexpr const char* sentence =
        "This change is too large to sync (over 900 KB). Shorten the note and try again.";
    const char* what() const noexcept override { return sentence; }
    friend bool operator==(const ChangeTooLarge&, const ChangeTooLarge&) { return true; }
};

class StrictGuard {
public:
    // Watches `db` until the guard is destroyed; `db` must outlive it or be
    // closed first.
    explicit StrictGuard(Database& db);
    ~StrictGuard();
    StrictGuard(const StrictGuard&) = delete;
    StrictGuard& operator=(const StrictGuard&) = delete;

    // The table of the last refused commit, handed out once.
    std::optional<std::string> takeRefusal();

private:
    Database* db_;
    std::uint64_t connection_;
    std::optional<std::string> unscoped_;
    std::optional<std::string> refused_;
    Database::HookToken updateToken_ = 0;
    Database::HookToken commitToken_ = 0;
    Database::HookToken rollbackToken_ = 0;
};

}  // namespace quib
