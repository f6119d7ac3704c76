#pragma once
// The seconds and money of one project in a report.
#include <cstdint>
#include <functional>
#include <optional>

#include "model/Project.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct ProjectTotal {
    Project project{};
    double seconds = 0;
    std::optional<double> billedSeconds{};  // none when nothing is billed by time
    std::int64_t amountMinor = 0;           // the entries' money and the flat money
    std::int64_t flatMinor = 0;             // a retainer or fixed fee falling into the report

    const Uuid& id() const { return project.id; }

    friend bool operator==(const ProjectTotal&, const ProjectTotal&) = default;
};

}  // namespace quib

template <>
struct std::hash<quib::ProjectTotal> {
    std::size_t operator()(const quib::ProjectTotal& total) const noexcept;
};
