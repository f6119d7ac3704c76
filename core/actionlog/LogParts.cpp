#include "actionlog/LogParts.hpp"

#include <algorithm>
#include <deque>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_map>

#include "actionlog/SettleParts.hpp"
#include "database/Database.hpp"
#include "database/Statement.hpp"

namespace quib::ActionSync {

namespace {

// Each distinct text once, at a place that stays put while more come.
template <typename Text>
class Texts {
public:
    const Text* of(Text&& text) {
        auto [at, isNew] = index_.try_emplace(text, nullptr);
        if (isNew) at->second = &held_.emplace_back(std::move(text));
        return at->second;
    }

private:
    std::deque<Text> held_;
    std::unordered_map<Text, const Text*> index_;
};

}  // namespace

LogParts::LogParts(Database& db, const Settle::Schema& schema, std::size_t least) : db_(db) {
    std::vector<std::size_t> partOf;
    {
        Texts<std::string> machines;
        Texts<std::optional<std::string>> seens;
        static const std::optional<std::string> noSeen;
        std::vector<Settle::ClockSource> stamps;
        {
            // The finder's links go before the clocks are worked out: of a long log they are
            // the larger part of what the light pass holds.
            Settle::PartFinder finder(schema);
            const auto count =
                static_cast<std::size_t>(db.scalarInteger("SELECT COUNT(*) FROM action"));
            rowids_.reserve(count);
            stamps.reserve(count);
            Statement read = db.prepare(
                "SELECT rowid AS logRow, * FROM action ORDER BY atWall, atCount, machine, seq");
            while (read.step()) {
                const Row row = read.row();
                LoggedAction action = LoggedAction::fromRow(row);
                finder.add(action);
                rowids_.push_back(row.integer("logRow"));
                const std::optional<std::string>* seen =
                    action.seen ? seens.of(std::move(action.seen)) : &noSeen;
                stamps.push_back(Settle::ClockSource{action.atWall, action.atCount,
                                                     machines.of(std::move(action.machine)),
                                                     action.seq, seen});
            }
            read.reset();
            partOf = finder.parts(least);
        }
        clocks_ = std::make_shared<const Settle::Clocks>(Settle::runClocks(stamps));
    }
    const std::size_t partCount =
        partOf.empty() ? 0 : *std::max_element(partOf.begin(), partOf.end()) + 1;
    // The rows of each part side by side, each part's in log order.
    std::vector<std::size_t> order(rowids_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return partOf[a] < partOf[b]; });
    std::vector<std::int64_t> sorted;
    sorted.reserve(order.size());
    starts_.reserve(partCount + 1);
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k == 0 || partOf[order[k]] != partOf[order[k - 1]]) starts_.push_back(k);
        sorted.push_back(rowids_[order[k]]);
    }
    starts_.push_back(order.size());
    rowids_ = std::move(sorted);
}

bool LogParts::next(std::vector<LoggedAction>& part) {
    part.clear();
    if (at_ + 1 >= starts_.size()) return false;
    const std::size_t begin = starts_[at_];
    const std::size_t end = starts_[at_ + 1];
    ++at_;
    part.reserve(end - begin);
    Statement read = db_.prepare("SELECT * FROM action WHERE rowid = ?");
    for (std::size_t k = begin; k < end; ++k) {
        read.bind(1, rowids_[k]);
        if (read.step()) part.push_back(LoggedAction::fromRow(read.row()));
        read.reset();
    }
    return true;
}

}  // namespace quib::ActionSync
