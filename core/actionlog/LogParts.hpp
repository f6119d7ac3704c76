#pragma once
// A long log read back from the `action` table one part at a time (Settle::linkedParts):
// a light pass first notes what links the actions and what their clocks read, then each
// part's actions are read as it is asked for, so that no more than one part is held.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "actionlog/LoggedAction.hpp"
#include "actionlog/SettleClocks.hpp"
#include "actionlog/SettleParts.hpp"
#include "actionlog/SettleSchema.hpp"

namespace quib {
class Database;
}

namespace quib::ActionSync {

// Where a log is read from. `each` hands every action once, in log order, with a number
// that `fetch` reads it back by; `fetch` puts the actions of the numbers it is given, in
// that order, into its list.
struct LogSource {
    using Take = std::function<void(std::int64_t, LoggedAction&&)>;
    std::function<void(const Take&)> each;
    std::function<void(const std::vector<std::int64_t>&, std::vector<LoggedAction>&)> fetch;
    // How many actions `each` will hand, when known: the light pass is sized once, where a
    // long log grown by doubling would hold up to twice its room.
    std::size_t expected = 0;

    // A `fetch` that reads the given rows of `db`'s action table, each by its rowid.
    static std::function<void(const std::vector<std::int64_t>&, std::vector<LoggedAction>&)>
    byRowid(Database& db);
};

class LogParts {
public:
    // Reads the light pass over `db`'s log in log order. Throws database errors.
    LogParts(Database& db, const Settle::Schema& schema, std::size_t least,
             Settle::PartRules rules = {});
    // The same over any log; throws what the source throws.
    LogParts(LogSource source, const Settle::Schema& schema, std::size_t least,
             Settle::PartRules rules = {});

    // How many parts the log falls in; 1 when it settles whole.
    std::size_t count() const { return starts_.empty() ? 0 : starts_.size() - 1; }
    std::size_t actions() const { return rowids_.size(); }

    // The clocks a run over the whole log builds for itself.
    const std::shared_ptr<const Settle::Clocks>& clocks() const { return clocks_; }

    // The next part's actions, in log order, into `part`; false once every part was read.
    bool next(std::vector<LoggedAction>& part);

private:
    LogSource source_;
    // The actions' numbers, part after part, each part's in log order.
    std::vector<std::int64_t> rowids_;
    std::vector<std::size_t> starts_;
    std::size_t at_ = 0;
    std::shared_ptr<const Settle::Clocks> clocks_;
};

}  // namespace quib::ActionSync
