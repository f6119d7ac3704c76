/*
 * Copies a Company's id, name, colour and archived flag into a plain value compared field by
 * field, and reduces its optional agent to a yes or no.
 */
#pragma once
// One area (company) an export can cover.
#include <string>

#include "model/Company.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct ExportArea {
    Uuid id{};
    std::string name{};
    std::string colorHex{};
    bool isArchived = false;
    bool isAgent = false;

    static ExportArea of(const Company& company) {
        return {company.id, company.name, company.colorHex, company.isArchived,
                company.agent.has_value()};
    }

    friend bool operator==(const ExportArea&, const ExportArea&) = default;
};

}  // namespace quib
