#pragma once
// The texts and switches of a company's settings page; an agent's own company
// gets a page of its own kind.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model/Company.hpp"
#include "settings/LevelNames.hpp"

namespace quib {

struct CompanyPage {
    bool isAgent = false;
    std::optional<std::string> badge{};
    std::optional<std::string> note{};
    bool showsCurrency = false;
    bool showsPopoverDisplay = false;
    bool showsBilling = false;
    bool canAddProjects = false;
    std::string archiveHelp{};
    std::string archivedHelp{};
    std::string noProjectsText{};

    static constexpr std::string_view agentBadge = "Agent";

    CompanyPage() = default;
    CompanyPage(const Company& company, bool billingEnabled, const LevelNames& names);

    friend bool operator==(const CompanyPage&, const CompanyPage&) = default;
};

}  // namespace quib

template <>
struct std::hash<quib::CompanyPage> {
    std::size_t operator()(const quib::CompanyPage& page) const noexcept;
};
