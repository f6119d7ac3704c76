/*
 * Measures a project's billed time against its cap or prepaid hours and words the result for
 * display. make() fills the figures once; fraction(), usedText() and detailText() then work from
 * those stored figures and never look at the project again. A cap is judged in minor units of
 * money and prepaid hours in seconds, and the kind set in make() picks the branch in each reader.
 */
#include "model/ProjectProgress.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "model/DurationFormat.hpp"
#include "model/Earnings.hpp"
#include "model/FormatterCache.hpp"
#include "model/RecordHash.hpp"

namespace quib {

namespace {

// NaN is tested first because std::max(NaN, 0.0) would hand the NaN back.
double atLeastZero(double value) {
    return std::isnan(value) ? 0.0 : std::max(value, 0.0);
}

std::int64_t truncatedSeconds(double seconds) {
    // Casting a double outside the int64 range is undefined, so such values are settled before the
    // cast. The negated test also catches NaN, which gives 0.
    if (!(seconds > -9.2e18 && seconds < 9.2e18)) return seconds > 0 ? money::int64Max : 0;
    return static_cast<std::int64_t>(seconds);
}

}  // namespace

std::optional<ProjectProgress> ProjectProgress::make(const Project& project,
                                                     const TrackedSeconds& tracked, Instant now,
                                                     const Calendar& calendar) {
    ProjectProgress progress;
    progress.rateMinor = project.rateMinor;
    if (project.billingType == BillingType::cappedHourly && project.rateMinor > 0 &&
        project.amountMinor > 0) {
        const CapReset reset = project.capResets();
        const std::int64_t cap = project.amountMinor;
        progress.kind = Kind::cap(reset);
        progress.usedSeconds = Earnings::countableSeconds(
            reset == CapReset::monthly ? tracked.billedMonth : tracked.billedLifetime);
        // The time the cap buys: 50000 at 6000 an hour gives 30000 seconds, or 8h 20m. The branch
        // condition has ruled out a zero rate, and multiplying as doubles keeps a large cap from
        // overflowing.
        progress.limitSeconds =
            static_cast<double>(cap) * 3600.0 / static_cast<double>(project.rateMinor);
        progress.usedMinor = Earnings::timeBasedMinor(project, progress.usedSeconds, 0);
        progress.limitMinor = cap;
        if (reset == CapReset::monthly) progress.nextReset = calendar.startOfNextMonth(now);
        // Compared in money, so it agrees with the two amounts usedText() prints.
        progress.isReached = progress.usedMinor >= cap;
    } else if (project.billingType == BillingType::prepaidHours && project.prepaidSeconds > 0) {
        progress.kind = Kind::prepaid();
        progress.usedSeconds = Earnings::countableSeconds(tracked.billedLifetime);
        progress.limitSeconds = static_cast<double>(project.prepaidSeconds);
        progress.overMinor = Earnings::timeBasedMinor(project, progress.usedSeconds, 0);
        progress.isReached = progress.usedSeconds >= progress.limitSeconds;
    } else {
        return std::nullopt;
    }
    // At most one of the two is above zero: 40000 seconds used of 36000 gives 0 left and 4000
    // over.
    progress.leftSeconds = atLeastZero(progress.limitSeconds - progress.usedSeconds);
    progress.overSeconds = atLeastZero(progress.usedSeconds - progress.limitSeconds);
    return progress;
}

double ProjectProgress::fraction() const {
    double value = 1;
    if (kind.isCap()) {
        if (limitMinor > 0) {
            value = static_cast<double>(usedMinor) / static_cast<double>(limitMinor);
        }
    } else if (limitSeconds > 0) {
        value = usedSeconds / limitSeconds;
    }
    // Infinity divided by infinity is NaN, which std::min would pass through.
    if (std::isnan(value)) return 1;
    return std::min(value, 1.0);
}

std::string ProjectProgress::usedText(const Currency& currency, std::string_view locale) const {
    if (!kind.isCap()) {
        const std::string limit = DurationFormat::hours(truncatedSeconds(limitSeconds));
        if (!isReached) return DurationFormat::shortText(usedSeconds) + " of " + limit + " used";
        return limit + " of " + limit + " used \u00B7 " + DurationFormat::shortText(overSeconds) +
               " over";
    }
    std::string text =
        currency.formatMinor(usedMinor, locale) + " of " + currency.formatMinor(limitMinor, locale);
    // Reaching the cap takes precedence over the month, so a reached monthly cap does not say
    // "this month".
    if (isReached) {
        text += " \u00B7 cap reached";
    } else if (kind.capReset == CapReset::monthly) {
        text += " this month";
    }
    return text;
}

std::optional<std::string> ProjectProgress::detailText(const Currency& currency,
                                                       std::string_view locale,
                                                       const Calendar& calendar) const {
    if (!kind.isCap()) {
        if (isReached) {
            return currency.formatMinor(overMinor, locale) + " at " +
                   currency.formatMinor(rateMinor, locale) + "/hr";
        }
        return DurationFormat::shortText(leftSeconds) + " left";
    }
    // make() sets this for a monthly cap alone, so a cap that never resets ends here.
    if (!nextReset) return std::nullopt;
    return "resets " + FormatterCache::string(*nextReset,
                                              FormatterCache::DatePattern::format("d MMM"),
                                              calendar, locale);
}

}  // namespace quib

std::size_t std::hash<quib::ProjectProgress>::operator()(
    const quib::ProjectProgress& p) const noexcept {
    quib::RecordHasher h;
    h.add(std::size_t{p.kind.isCap() ? 1U : 0U});
    // Leaving the reset out for prepaid cannot break hashing: equal values still feed in equal
    // parts. A field that equality ignores must not be added here.
    if (p.kind.isCap()) h.add(p.kind.capReset);
    h.add(p.usedSeconds).add(p.limitSeconds).add(p.leftSeconds).add(p.overSeconds);
    h.add(p.overMinor).add(p.usedMinor).add(p.limitMinor).add(p.rateMinor);
    h.add(p.nextReset).add(p.isReached);
    return h.value();
}
