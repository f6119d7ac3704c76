#pragma once
// A path for the sync pass's tests: it answers what the test set and counts what the pass
// asked; the steps a pass does not take yet fail the test when asked.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sync/ActionPath.hpp"

namespace quib::passfake {

// A path that answers what the test set and counts what the pass asked.
class FakePath : public ActionPath {
public:
    PathIdentity identity{.id = "PATH-1"};
    std::function<void()> identifyFails;
    // Each fetch takes the next answer; the last one repeats.
    std::deque<Fetched> fetches{Fetched{}};
    OwnListing listing;
    std::optional<PathCursorChange> cursorChange;
    std::optional<PathNote> pathNote;
    Seqs positionAnswer;
    // Called with each batch before it counts as sent; throws to fail the send.
    std::function<void(const Batch&)> sendFails;

    std::vector<Batch> sentBatches;
    int positionAsked = 0;
    int begun = 0;
    int ended = 0;
    int identified = 0;
    int fetchCount = 0;
    std::optional<std::string> knownAsked;
    // The stamps and their mark each own listing was asked with.
    std::vector<std::pair<Stamps, StampsMark>> ownAsked;

    PathIdentity identify(const std::optional<std::string>& known, const std::vector<std::string>&,
                          const std::optional<std::string>&) override {
        ++identified;
        knownAsked = known;
        if (identifyFails) identifyFails();
        return identity;
    }
    Seqs position() override {
        ++positionAsked;
        return positionAnswer;
    }
    Fetched fetch(const Seqs&) override {
        ++fetchCount;
        Fetched answer = fetches.front();
        if (fetches.size() > 1) fetches.pop_front();
        return answer;
    }
    OwnListing::Shared own(const std::set<std::string>&, const Stamps& checked,
                           const StampsMark& mark, const std::set<std::string>&) override {
        ownAsked.emplace_back(checked, mark);
        return std::make_shared<const OwnListing>(listing);
    }
    PathState::Stamp send(const Batch& batch) override {
        if (sendFails) sendFails(batch);
        sentBatches.push_back(batch);
        return PathState::Stamp{.size = std::int64_t(batch.wires.size()),
                                .modified = double(sentBatches.size())};
    }
    void setAside(const std::string&, const std::string&) override {
        ADD_FAILURE() << "the pass does not set aside yet";
    }
    std::int64_t prune(const Compaction::Head&, const Seqs&,
                       const std::set<std::string>&) override {
        ADD_FAILURE() << "the pass does not prune yet";
        return 0;
    }
    void beginRun() override { ++begun; }
    void endRun() override { ++ended; }
    std::optional<PathCursorChange> cursor() override { return cursorChange; }
    std::optional<PathNote> note() override { return pathNote; }
};

inline Fetched fetchedOf(const std::string& key, std::vector<ActionSync::Wire> wires) {
    Fetched fetched;
    Batch batch(key, key, std::move(wires));
    fetched.batches.push_back(FetchedBatch{batch.name(), key, batch});
    return fetched;
}

}  // namespace quib::passfake
