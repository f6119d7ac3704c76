#pragma once
// How much of the older row sync waits: rows to upload, records waiting for their parent, and
// records this Mac cannot read yet, as the row-sync tables hold them.
#include <cstdint>
#include <functional>
#include <string>

namespace quib {

class Database;

struct SyncCounts {
    std::int64_t pending = 0;  // rows to save plus deletions to send
    std::int64_t orphans = 0;
    std::int64_t locked = 0;

    // Three counts in one go; the caller gives the transaction. The first failure is thrown.
    static SyncCounts fetch(Database& db);
    // "1 record can't be read on this Mac yet", or the count as `number` writes it followed
    // by " records can't be read on this Mac yet".
    static std::string lockedClause(std::int64_t count,
                                    const std::function<std::string(std::int64_t)>& number);

    friend bool operator==(const SyncCounts&, const SyncCounts&) = default;
};

}  // namespace quib
