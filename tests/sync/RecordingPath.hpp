#pragma once
// A path that holds nothing and notes what it was asked to move aside, in order, so a test
// sees exactly which files a request moved. Any call can be made to fail.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "sync/ActionPath.hpp"

namespace quib::testing {

class RecordingPath : public ActionPath {
public:
    // "batch <key>/<name>" or "claim <key>/<seq>", in the order asked.
    std::vector<std::string> moved;
    // Called before the path answers; a test makes it throw to fail that call, or wait.
    std::function<void()> onIdentify;
    std::function<void()> onFetch;
    // Called with the name or the seq's text before a move is noted.
    std::function<void(const std::string&)> onMove;
    int identified = 0;

    PathIdentity identify(const std::optional<std::string>&, const std::vector<std::string>&,
                          const std::optional<std::string>&) override {
        ++identified;
        if (onIdentify) onIdentify();
        return PathIdentity{.id = "PATH-1"};
    }
    Seqs position() override { return {}; }
    Fetched fetch(const Seqs&) override {
        if (onFetch) onFetch();
        return {};
    }
    OwnListing::Shared own(const std::set<std::string>&, const Stamps&, const StampsMark&,
                           const std::set<std::string>&) override {
        return std::make_shared<const OwnListing>();
    }
    PathState::Stamp send(const Batch&) override { return {}; }
    void setAside(const std::string& name, const std::string& key) override {
        if (onMove) onMove(name);
        moved.push_back("batch " + key + "/" + name);
    }
    void setAsideClaim(std::int64_t seq, const std::string& key) override {
        if (onMove) onMove(std::to_string(seq));
        moved.push_back("claim " + key + "/" + std::to_string(seq));
    }
    std::int64_t prune(const Compaction::Head&, const Seqs&,
                       const std::set<std::string>&) override {
        return 0;
    }
};

}  // namespace quib::testing
