/*
 * Answers causal questions about actions named by id, by looking the ids up in the index and
 * asking the run about their items.
 */
#include "actionlog/SettleCausality.hpp"

namespace quib::Settle {

bool Causality::sees(const std::string& seer, const std::string& seen) const {
    auto a = index.find(seer);
    auto b = index.find(seen);
    // An unknown id gives false here and in concurrent, so a false from one does not prove the
    // other.
    if (a == index.end() || b == index.end()) return false;
    if (a->second == b->second) return false;
    return run.hasSeen(a->second, b->second);
}

bool Causality::concurrent(const std::string& x, const std::string& y) const {
    auto i = index.find(x);
    auto j = index.find(y);
    if (i == index.end() || j == index.end()) return false;
    if (i->second == j->second) return false;
    if (run.hasSeen(i->second, j->second)) return false;
    return !run.hasSeen(j->second, i->second);
}

std::optional<std::map<std::string, std::int64_t>> Causality::clock(const std::string& id) const {
    auto at = index.find(id);
    if (at == index.end()) return std::nullopt;
    return run.clock(at->second);
}

}  // namespace quib::Settle
