/*
 * Turns one project's progress into what a report shows: a kind name, a bar share and texts.
 * Whether the progress is a cap decides if the money fields or the seconds fields are read, and a
 * reached limit changes the wording. The hash at the end mixes the item's fields with the
 * progress's own hash.
 */
#include "reports/ReportProgressItem.hpp"

#include <algorithm>
#include <cmath>

#include "model/DurationFormat.hpp"
#include "model/MoneyMath.hpp"
#include "model/RecordHash.hpp"

namespace quib {

namespace {

// The limit as whole seconds; a value beyond the 64-bit range is held at its bound.
std::int64_t truncatedSeconds(double seconds) {
    // NaN fails both comparisons and gives 0, as does a value at or below -9.2e18. The bounds sit
    // just inside the 64-bit range, so the cast below cannot overflow.
    if (!(seconds > -9.2e18 && seconds < 9.2e18)) return seconds > 0 ? money::int64Max : 0;
    return static_cast<std::int64_t>(seconds);
}

}  // namespace

std::string ReportProgressItem::kindText() const {
    return progress.kind.isCap() ? "Cap" : "Prepaid";
}

double ReportProgressItem::fraction() const {
    double ratio = 1;
    if (progress.kind.isCap()) {
        // Without a positive limit the ratio stays 1, so the bar is full and nothing is divided by
        // zero; 4500 used of 6000 gives 0.75.
        if (progress.limitMinor > 0)
            ratio = static_cast<double>(progress.usedMinor) /
                    static_cast<double>(progress.limitMinor);
    } else if (progress.limitSeconds > 0) {
        ratio = progress.usedSeconds / progress.limitSeconds;
    }
    // Infinite seconds over an infinite limit give NaN, which std::min would pass on.
    if (std::isnan(ratio)) return 1;
    return std::min(ratio, 1.0);
}

std::string ReportProgressItem::usedText(std::string_view locale) const {
    if (!progress.kind.isCap()) {
        if (progress.isReached) return progress.usedText(currency, locale);
        return DurationFormat::shortText(progress.usedSeconds) + " of " +
               DurationFormat::hours(truncatedSeconds(progress.limitSeconds));
    }
    std::string text = currency.formatMinor(progress.usedMinor, locale) + " of " +
                       currency.formatMinor(progress.limitMinor, locale);
    if (progress.isReached) text += " \u00B7 cap reached";
    return text;
}

std::optional<std::string> ReportProgressItem::detailText(std::string_view locale,
                                                          const Calendar& calendar) const {
    return progress.detailText(currency, locale, calendar);
}

}  // namespace quib

std::size_t std::hash<quib::ReportProgressItem>::operator()(
    const quib::ReportProgressItem& item) const noexcept {
    // companyColorHex counts in == but is not hashed: equal items still hash alike, and items that
    // differ only there collide.
    return quib::RecordHasher()
        .add(item.companyId)
        .add(item.companyName)
        .add(item.projectId)
        .add(item.projectName)
        .add(item.currency.code())
        .add(std::hash<quib::ProjectProgress>{}(item.progress))
        .add(item.projectColorHex)
        .value();
}
