#pragma once
// A project rate or amount that a change of currency would carry past the largest figure a
// project takes (MoneyLimits). A move to a currency with more minor-unit digits multiplies
// the count of minor units (by up to 10,000 between the currencies known), so a figure that
// was in bounds in the old currency can leave them in the new one.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/BillingType.hpp"
#include "model/Currency.hpp"
#include "model/Project.hpp"
#include "model/ProjectDraftValidation.hpp"

namespace quib {

struct RescaleOverrun {
    std::string projectName{};
    BillingType billingType{BillingType::hourly};
    ProjectField field{ProjectField::rate};  // rate or amount
    std::int64_t beforeMinor{0};             // in the old currency
    std::int64_t afterMinor{0};              // in the new currency, as Project::rescaled gives it
    std::int64_t mostMinor{0};               // the field's bound

    // The rates and amounts of `projects`, in order (each project's rate before its amount),
    // that Project::rescaled(from, to) would carry past their bound. A figure already past
    // its bound is listed only when the move makes it larger still, so a stored figure from
    // before the bounds never blocks a move that shrinks it. Both figures of every project
    // count, whatever its billing type: a figure the type does not use comes back when the
    // type changes. Empty when the two currencies have the same digits.
    static std::vector<RescaleOverrun> list(const std::vector<Project>& projects,
                                            const Currency& from, const Currency& to);
    // The refusal for the first overrun, counting the rest; none for an empty list.
    static std::optional<std::string> sentence(const std::vector<RescaleOverrun>& overruns,
                                               const Currency& from, const Currency& to);

    friend bool operator==(const RescaleOverrun&, const RescaleOverrun&) = default;
};

}  // namespace quib
