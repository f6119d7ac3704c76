#pragma once
// The seconds and money of one company in a report, in its own currency,
// with the totals of its projects.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "model/Company.hpp"
#include "model/Currency.hpp"
#include "reports/ProjectTotal.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct CompanyTotal {
    Company company{};
    double seconds = 0;
    std::optional<double> billedSeconds{};
    std::int64_t amountMinor = 0;  // its projects' money, flat money included
    std::vector<ProjectTotal> projects{};

    const Uuid& id() const { return company.id; }
    // At least one project bills in some way.
    bool isBillable() const;
    Currency currency() const;

    friend bool operator==(const CompanyTotal&, const CompanyTotal&) = default;
};

}  // namespace quib

template <>
struct std::hash<quib::CompanyTotal> {
    std::size_t operator()(const quib::CompanyTotal& total) const noexcept;
};
