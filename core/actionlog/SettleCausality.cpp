#include "actionlog/SettleCausality.hpp"

namespace quib::Settle {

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
