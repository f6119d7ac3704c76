#pragma once
// Deletes of one change group gathered into acts: a record deleted together with
// everything its delete cascaded to, and the actions that exist only because of them.
#include <cstddef>
#include <optional>
#include <set>
#include <vector>

#include "actionlog/SettleRun.hpp"

namespace quib::Settle {

struct Act {
    std::size_t root = 0;              // the delete the act is about
    std::vector<std::size_t> deletes;  // in group order
    std::set<Rec> records;             // what those deletes delete
    std::vector<std::size_t> taken;    // unlinks, skip rows, deleted skipped copies
};

// Every group's acts, sorted by root; fills `actOf` with each act's position.
std::vector<Act> gatherActs(Run& run);

// The changes that the act's root delete meets: changes of the records it reaches
// through cascades, concurrent with the root, that no other delete already saw.
std::vector<std::size_t> changesAgainst(const Run& run, const Act& act, std::size_t position);

// The record, or a record above it through cascade columns as item `at` saw them (and
// through the given item's own new parent), is one of the roots. Eight links at most.
bool hangsUnder(const Run& run, const Rec& rec, const std::set<Rec>& roots,
                std::optional<std::size_t> item, std::size_t at, int depth);

}  // namespace quib::Settle
