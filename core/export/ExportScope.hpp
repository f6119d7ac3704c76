#pragma once
// The areas an export covers, as its header line names them.
#include <string>
#include <vector>

#include "settings/LevelNames.hpp"

namespace quib {

struct ExportScope {
    enum class Case { all, allAnd, one, several };

    // Most user-perceived characters a joined list of names may take in the line.
    static constexpr long long namesBudget = 36;

    Case kind = Case::all;
    std::vector<std::string> names{};  // allAnd: agent names; one: its name; several: each

    static ExportScope all() { return {Case::all, {}}; }
    static ExportScope allAnd(std::vector<std::string> agents) { return {Case::allAnd, std::move(agents)}; }
    static ExportScope one(std::string name) { return {Case::one, {std::move(name)}}; }
    static ExportScope several(std::vector<std::string> names) { return {Case::several, std::move(names)}; }

    std::vector<std::string> agents() const {
        return kind == Case::allAnd ? names : std::vector<std::string>{};
    }
    std::string text(const LevelNames& levelNames) const;

    // Grapheme clusters, not bytes or code points.
    static long long characterCount(const std::string& text);

    friend bool operator==(const ExportScope&, const ExportScope&) = default;
};

}  // namespace quib
