/*
 * Finds the project figures a change of currency would push out of bounds and words the refusal.
 * The list is made by rescaling a copy of each project and comparing it with the original, so the
 * projects themselves stay unchanged. That list then goes to sentence, which must be given the
 * same two currencies, since the overruns carry bare counts of minor units.
 */
#include "model/RescaleOverrun.hpp"

#include "model/MoneyLimits.hpp"
#include "model/PlainDecimal.hpp"

namespace quib {

namespace {

// A figure exactly on the bound passes, and negative figures are held to the same size. With a
// bound of 100, 90 to 900 is an overrun and so is -150 to -1500, but 200 to 20 is not, nor is 200
// left at 200.
bool movedPastBound(std::int64_t after, std::int64_t before, std::int64_t most) {
    return (after > most && after > before) || (after < -most && after < before);
}

// The field is checked first because the billing type only gives a name to the amount. Types with
// no name of their own for it get the plain word.
std::string overrunFigure(ProjectField field, BillingType type) {
    if (field == ProjectField::rate) return "hourly rate";
    switch (type) {
        case BillingType::cappedHourly:
            return "cap";
        case BillingType::monthlyRetainer:
            return "monthly retainer";
        case BillingType::fixedFee:
            return "fixed fee";
        case BillingType::hourly:
        case BillingType::prepaidHours:
        case BillingType::nonBillable:
            break;
    }
    return "amount";
}

std::string overrunMoney(std::int64_t minor, const Currency& currency) {
    return plainDecimal(minor, currency) + " " + currency.code();
}

}  // namespace

std::vector<RescaleOverrun> RescaleOverrun::list(const std::vector<Project>& projects,
                                                 const Currency& from, const Currency& to) {
    std::vector<RescaleOverrun> overruns;
    if (from.minorUnitDigits() == to.minorUnitDigits()) return overruns;
    for (const Project& project : projects) {
        const Project moved = project.rescaled(from, to);
        // Two separate checks, so one project can add two entries.
        if (movedPastBound(moved.rateMinor, project.rateMinor, MoneyLimits::maxRateMinor)) {
            overruns.push_back({project.name, project.billingType, ProjectField::rate,
                                project.rateMinor, moved.rateMinor, MoneyLimits::maxRateMinor});
        }
        if (movedPastBound(moved.amountMinor, project.amountMinor, MoneyLimits::maxAmountMinor)) {
            overruns.push_back({project.name, project.billingType, ProjectField::amount,
                                project.amountMinor, moved.amountMinor,
                                MoneyLimits::maxAmountMinor});
        }
    }
    return overruns;
}

std::optional<std::string> RescaleOverrun::sentence(const std::vector<RescaleOverrun>& overruns,
                                                    const Currency& from, const Currency& to) {
    if (overruns.empty()) return std::nullopt;
    const RescaleOverrun& first = overruns.front();
    // The figure after the move and the bound are counts in the new currency, the figure before it
    // in the old one. Each must be written with its own currency, or the decimal point would land
    // in the wrong place.
    std::string text = "Changing the currency to " + to.code() + " would make the " +
                       overrunFigure(first.field, first.billingType) + " of " + first.projectName +
                       " " + overrunMoney(first.afterMinor, to) + " (now " +
                       overrunMoney(first.beforeMinor, from) + "), more than the most it takes, " +
                       overrunMoney(first.mostMinor, to) +
                       ", which keeps every total a report makes exact";
    // The empty list has already returned, so this cannot wrap below zero. It counts figures, not
    // projects: three overruns give "and 2 more", even if two belong to one project.
    const std::size_t more = overruns.size() - 1;
    if (more == 0) return text + ". Lower it first.";
    text += ", and " + std::to_string(more) +
            (more == 1 ? " more rate or amount would go past its bound too"
                       : " more rates or amounts would go past theirs too");
    return text + ". Lower them first.";
}

}  // namespace quib
