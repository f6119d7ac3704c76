#pragma once
// A run prepared for causal tests between actions named by id.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "actionlog/SettleRun.hpp"

namespace quib::Settle {

struct Causality {
    Run run;
    std::unordered_map<std::string, std::size_t> index;  // action id to item

    // Both in the run, not the same action, and the run says the first saw the second.
    bool sees(const std::string& seer, const std::string& seen) const;
    // Both in the run, and neither has seen the other.
    bool concurrent(const std::string& x, const std::string& y) const;
    std::optional<std::map<std::string, std::int64_t>> clock(const std::string& id) const;
};

}  // namespace quib::Settle
