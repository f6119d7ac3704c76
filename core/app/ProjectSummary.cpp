/*
 * Puts a project's billing into words: a short label with a warning flag, and a longer help
 * sentence. Both texts format the rate and amount first, then switch on the billing type. Where
 * usage matters they ask ProjectProgress for it with the caller's `now` and calendar, and choose
 * the wording by whether the limit is reached. That progress can be absent, and the code that asks
 * for it has an answer for that case too.
 */
#include "app/ProjectSummary.hpp"

#include <optional>

#include "model/DurationFormat.hpp"
#include "model/Earnings.hpp"
#include "model/ProjectProgress.hpp"

namespace quib {

std::string ProjectSummary::text(const Project& project, const Currency& currency,
                                 const TrackedSeconds& tracked, std::string_view locale,
                                 const Calendar& calendar, Instant now) {
    const std::string rate = currency.formatMinor(project.rateMinor, locale);
    const std::string amount = currency.formatMinor(project.amountMinor, locale);
    switch (project.billingType) {
        case BillingType::hourly:
            // Rates are in minor units, so anything below 1, zero included, reads as no rate; 8500
            // gives "$85.00/hr" in US dollars.
            return project.rateMinor < 1 ? "Hourly · no rate yet" : rate + "/hr";
        case BillingType::cappedHourly:
            return rate + "/hr · cap " + amount +
                   (project.capReset == CapReset::monthly ? "/month" : "");
        case BillingType::monthlyRetainer:
            return "Retainer · " + amount + "/month";
        case BillingType::fixedFee:
            return "Fixed fee · " + amount;
        case BillingType::prepaidHours: {
            const std::string hours = DurationFormat::hours(project.prepaidSeconds);
            const std::optional<ProjectProgress> progress =
                ProjectProgress::make(project, tracked, now, calendar);
            // Ten prepaid hours with twelve used give "10h used · 2h 00m over at $85/hr". The rate
            // is formatted again in its compact form, so `rate` is not reused here.
            if (progress && progress->isReached) {
                return hours + " used · " + DurationFormat::shortText(progress->overSeconds) +
                       " over at " + currency.formatMinorCompact(project.rateMinor, locale) + "/hr";
            }
            // Without progress the label still needs a figure, so it falls back to the billed
            // seconds of the project's whole life.
            const double used = progress ? progress->usedSeconds : tracked.billedLifetime;
            return "Prepaid · " + DurationFormat::shortText(used) + " of " + hours;
        }
        // Leaves the switch for the return after it. With no default label, a compiler can point
        // out a billing type added later without a case.
        case BillingType::nonBillable:
            break;
    }
    return "Non-billable";
}

bool ProjectSummary::isWarning(const Project& project, const TrackedSeconds& tracked,
                               const Calendar& calendar, Instant now) {
    // Only prepaid hours can warn: a capped project that has reached its cap still gives false,
    // and no progress is worked out for it.
    if (project.billingType != BillingType::prepaidHours) return false;
    const std::optional<ProjectProgress> progress =
        ProjectProgress::make(project, tracked, now, calendar);
    return progress && progress->isReached;
}

std::string BillingHelp::text(const Project& project, const Currency& currency,
                              const TrackedSeconds& tracked, std::string_view locale,
                              const Calendar& calendar, Instant now) {
    const std::string rate = currency.formatMinor(project.rateMinor, locale);
    const std::string amount = currency.formatMinor(project.amountMinor, locale);
    switch (project.billingType) {
        case BillingType::hourly: {
            // Counts all tracked seconds, not just the billed ones. Two hours at $85.00 read "2h
            // 00m = $170.00".
            const std::int64_t earned = Earnings::hourlyMinor(project.rateMinor, tracked.lifetime);
            return "Every tracked hour bills at " + rate +
                   ". So far: " + DurationFormat::shortText(tracked.lifetime) + " = " +
                   currency.formatMinor(earned, locale) + ".";
        }
        case BillingType::cappedHourly: {
            const bool monthly = project.capReset == CapReset::monthly;
            const std::string scope = monthly ? "This month" : "So far";
            const std::string tail =
                monthly ? "Past the cap, time keeps tracking and billable value stops until the "
                          "cap resets."
                        : "Past the cap, time keeps tracking and billable value stops.";
            const std::optional<ProjectProgress> progress =
                ProjectProgress::make(project, tracked, now, calendar);
            // The sentences below quote used time and money from the progress; without it only the
            // rule about the cap can be told.
            if (!progress) return tail;
            const std::string used = DurationFormat::shortText(progress->usedSeconds);
            // Once the cap is reached the multiplication is left out and the cap itself is named
            // instead of a product.
            if (progress->isReached) {
                return scope + ": " + used + " tracked. The " + amount + " cap is reached. " + tail;
            }
            return scope + ": " + used + " × " + rate + " = " +
                   currency.formatMinor(progress->usedMinor, locale) + " of the " + amount +
                   " cap. " + tail;
        }
        case BillingType::monthlyRetainer:
            return amount +
                   " a month, spread across its days, however much time is tracked. Time is still "
                   "recorded for reports.";
        case BillingType::fixedFee:
            return amount +
                   " once, counted on the day work first starts. Time is still recorded for "
                   "reports.";
        case BillingType::prepaidHours: {
            const std::string hours = DurationFormat::hours(project.prepaidSeconds);
            const std::optional<ProjectProgress> progress =
                ProjectProgress::make(project, tracked, now, calendar);
            if (progress && progress->isReached) {
                return "The prepaid hours are used up. Time past " + hours + " bills at " + rate +
                       " an hour.";
            }
            // Also covers absent progress: the sentence states only the threshold and the rate, so
            // it needs no usage figure.
            return "Past " + hours + ", time bills at " + rate + " an hour.";
        }
        case BillingType::nonBillable:
            break;
    }
    return "Time is tracked and reported, never billed.";
}

}  // namespace quib
