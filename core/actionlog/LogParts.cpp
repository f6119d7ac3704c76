/*
 * Splits a log into parts and hands them out one at a time. A light pass shows each action to the
 * part finder and keeps only its number and clock stamp; the stamps give the clocks of the whole
 * log, and the numbers are regrouped so that each part is one contiguous run. `next` then fetches
 * one run per call through the same source, with no way back to an earlier part. A source made
 * from a database holds it by reference, so the database has to outlive the LogParts.
 */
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
        // The index takes a copy of the text as its key, so the original is still whole to be
        // moved into `held_`. A deque that only grows at its end never moves its elements, which
        // keeps the pointers handed out valid.
        auto [at, isNew] = index_.try_emplace(text, nullptr);
        if (isNew) at->second = &held_.emplace_back(std::move(text));
        return at->second;
    }

private:
    std::deque<Text> held_;
    std::unordered_map<Text, const Text*> index_;
};

}  // namespace

std::function<void(const std::vector<std::int64_t>&, std::vector<LoggedAction>&)>
LogSource::byRowid(Database& db) {
    return [&db](const std::vector<std::int64_t>& rowids, std::vector<LoggedAction>& into) {
        Statement read = db.prepare("SELECT * FROM action WHERE rowid = ?");
        for (const std::int64_t rowid : rowids) {
            read.bind(1, rowid);
            // A rowid that finds no row is passed over, so the list can gain fewer actions than
            // there were numbers. Actions are appended; clearing the list first is the caller's
            // part.
            if (read.step()) into.push_back(LoggedAction::fromRow(read.row()));
            read.reset();
        }
    };
}

namespace {

LogSource actionTable(Database& db) {
    LogSource source;
    source.each = [&db](const LogSource::Take& take) {
        Statement read = db.prepare(
            "SELECT rowid AS logRow, * FROM action ORDER BY atWall, atCount, machine, seq");
        while (read.step()) {
            const Row row = read.row();
            take(row.integer("logRow"), LoggedAction::fromRow(row));
        }
        read.reset();
    };
    source.fetch = LogSource::byRowid(db);
    source.expected = static_cast<std::size_t>(db.scalarInteger("SELECT COUNT(*) FROM action"));
    return source;
}

}  // namespace

LogParts::LogParts(Database& db, const Settle::Schema& schema, std::size_t least,
                   Settle::PartRules rules)
    : LogParts(actionTable(db), schema, least, rules) {}

LogParts::LogParts(LogSource source, const Settle::Schema& schema, std::size_t least,
                   Settle::PartRules rules)
    : source_(std::move(source)) {
    std::vector<std::size_t> partOf;
    {
        Texts<std::string> machines;
        Texts<std::optional<std::string>> seens;
        static const std::optional<std::string> noSeen;
        std::vector<Settle::ClockSource> stamps;
        {
            // The finder's links go before the clocks are worked out: of a long log they are
            // the larger part of what the light pass holds.
            Settle::PartFinder finder(schema, rules);
            rowids_.reserve(source_.expected);
            stamps.reserve(source_.expected);
            source_.each([&](std::int64_t number, LoggedAction&& action) {
                // The finder has to see the action whole, before its seen and machine texts are
                // moved out below.
                finder.add(action);
                rowids_.push_back(number);
                const std::optional<std::string>* seen =
                    action.seen ? seens.of(std::move(action.seen)) : &noSeen;
                stamps.push_back(Settle::ClockSource{action.atWall, action.atCount,
                                                     machines.of(std::move(action.machine)),
                                                     action.seq, seen});
            });
            partOf = finder.parts(least);
        }
        // The stamps point into `machines`, `seens` and `noSeen`, so the clocks are worked out
        // before this block ends and frees the texts.
        clocks_ = std::make_shared<const Settle::Clocks>(Settle::runClocks(stamps));
    }
    const std::size_t partCount =
        partOf.empty() ? 0 : *std::max_element(partOf.begin(), partOf.end()) + 1;
    // The rows of each part side by side, each part's in log order.
    std::vector<std::size_t> order(rowids_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Stability keeps log order within a part. With parts {0, 1, 0, 1, 1} and numbers {7, 8, 9,
    // 10, 11}, the order becomes {0, 2, 1, 3, 4}, the sorted numbers {7, 9, 8, 10, 11} and the
    // starts {0, 2, 5}.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return partOf[a] < partOf[b]; });
    std::vector<std::int64_t> sorted;
    sorted.reserve(order.size());
    starts_.reserve(partCount + 1);
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k == 0 || partOf[order[k]] != partOf[order[k - 1]]) starts_.push_back(k);
        sorted.push_back(rowids_[order[k]]);
    }
    // The closing bound gives the last part an end like the others. An empty log leaves just {0}:
    // no parts, and `next` is false at once.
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
    const std::vector<std::int64_t> numbers(rowids_.begin() + static_cast<std::ptrdiff_t>(begin),
                                            rowids_.begin() + static_cast<std::ptrdiff_t>(end));
    source_.fetch(numbers, part);
    return true;
}

}  // namespace quib::ActionSync
