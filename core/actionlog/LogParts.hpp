#pragma once
// A long log read back from the `action` table one part at a time (Settle::linkedParts):
// a light pass first notes what links the actions and what their clocks read, then each
// part's actions are read as it is asked for, so that no more than one part is held.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "actionlog/LoggedAction.hpp"
#include "actionlog/SettleClocks.hpp"
#include "actionlog/SettleSchema.hpp"

namespace quib {
class Database;
}

namespace quib::ActionSync {

class LogParts {
public:
    // Reads the light pass over `db`'s log in log order. Throws database errors.
    LogParts(Database& db, const Settle::Schema& schema, std::size_t least);

    // How many parts the log falls in; 1 when it settles whole.
    std::size_t count() const { return starts_.empty() ? 0 : starts_.size() - 1; }
    std::size_t actions() const { return rowids_.size(); }

    // The clocks a run over the whole log builds for itself.
    const std::shared_ptr<const Settle::Clocks>& clocks() const { return clocks_; }

    // The next part's actions, in log order, into `part`; false once every part was read.
    bool next(std::vector<LoggedAction>& part);

private:
    Database& db_;
    // The actions' rows, part after part, each part's in log order.
    std::vector<std::int64_t> rowids_;
    std::vector<std::size_t> starts_;
    std::size_t at_ = 0;
    std::shared_ptr<const Settle::Clocks> clocks_;
};

}  // namespace quib::ActionSync
