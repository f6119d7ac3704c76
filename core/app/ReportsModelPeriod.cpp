// The window's period: choosing, stepping and editing a custom range, and its labels.
#include "app/ReportsModel.hpp"
#include "model/ZoneText.hpp"

namespace quib {

// Ends any custom-range editing along with the change, so a custom period chosen here shows its
// fields only when showsCustomRangeFields finds that it can't be stepped.
void ReportsModel::choosePeriod(ReportPeriod period) {
    setIsEditingCustomRange(false);
    setPeriod(std::move(period));
}

std::pair<DayKey, DayKey> ReportsModel::customRangeDays(Instant now) const {
    return period_.dayRange(calendar_, now);
}

void ReportsModel::chooseCustomRange(Instant now) {
    // The custom range starts out as the days the current period covers at this moment, so they
    // are read before setPeriod replaces period_.
    const auto [first, last] = period_.dayRange(calendar_, now);
    setIsEditingCustomRange(true);
    setPeriod(ReportPeriod::custom(first, last));
}

std::pair<DayKey, DayKey> ReportsModel::currentCustomDays(Instant now) const {
    // A custom period answers with the days it stores; other periods are resolved to the days they
    // cover at now. Setting one end of the range therefore keeps the other end as it stood.
    if (const auto& days = period_.customDays()) return *days;
    return period_.dayRange(calendar_, now);
}

void ReportsModel::setCustomRangeStart(const DayKey& day, Instant now) {
    setIsEditingCustomRange(true);
    const auto days = currentCustomDays(now);
    setPeriod(ReportPeriod::custom(day, days.second));
}

void ReportsModel::setCustomRangeEnd(const DayKey& day, Instant now) {
    setIsEditingCustomRange(true);
    const auto days = currentCustomDays(now);
    setPeriod(ReportPeriod::custom(days.first, day));
}

bool ReportsModel::canStepPeriod() const {
    return period_.stepUnit(calendar_, clock_()).has_value();
}

bool ReportsModel::showsCustomRangeFields() const {
    if (!period_.isCustom()) return false;
    // A custom range with no step unit keeps its fields even when it is not being edited.
    return isEditingCustomRange_ || !canStepPeriod();
}

void ReportsModel::stepPeriod(int steps, Instant now) {
    std::optional<ReportPeriod> stepped = period_.stepped(steps, calendar_, now);
    // A period that can't be stepped leaves both the period and the editing state as they were.
    if (!stepped) return;
    setIsEditingCustomRange(false);
    setPeriod(std::move(*stepped));
}

std::string ReportsModel::periodLabel(std::optional<Instant> now, std::string_view locale) const {
    // The caller's moment comes first, then the moment the shown report was computed for, so the
    // label agrees with that report; the clock serves only before there is a report.
    const Instant moment = now ? *now : report_ ? report_->now : clock_();
    return period_.label(calendar_, moment, locale);
}

std::optional<std::string> ReportsModel::zoneLabel(Instant now) const {
    const std::string system = zoneWatch_->zone();
    // Offsets at this moment are compared, not zone names: two differently named zones that are
    // both at +3600 seconds give no label, and the answer can change when one of them shifts its
    // clocks.
    if (calendar_.offsetSeconds(now) == zoneOffsetSeconds(now, system)) return std::nullopt;
    const std::string name = appliedDefaults_.dayTimeZone.value_or(calendar_.zoneId());
    return ZoneText::label(name);
}

InstantRange ReportsModel::range() const {
    return period_.range(calendar_, clock_());
}

}  // namespace quib
