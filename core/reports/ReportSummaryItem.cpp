/*
 * Words a summary row's time and share for display.
 */
#include "reports/ReportSummaryItem.hpp"

#include <cmath>

#include "model/DurationFormat.hpp"

namespace quib {

std::string ReportSummaryItem::durationText() const {
    return DurationFormat::shortText(seconds);
}

std::string ReportSummaryItem::shareText(double seconds, double share) {
    const double percent = std::round(share * 100);
    // A share of 0.996 rounds to 100 but reads "99%"; 0.004 with tracked time reads "<1%".
    if (percent == 100 && share < 1) return "99%";
    if (percent == 0 && seconds > 0) return "<1%";
    // NaN and infinity must be caught before the cast, which is undefined for them.
    if (!std::isfinite(percent)) return "0%";
    return std::to_string(static_cast<long long>(percent)) + "%";
}

}  // namespace quib
