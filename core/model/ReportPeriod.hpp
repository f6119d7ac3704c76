#pragma once
// The stretch of days a report covers: a preset relative to the current day or
// a custom range of whole days. Everything is a pure function of the period,
// the calendar (days' zone and first weekday) and `now`.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/Calendar.hpp"
#include "model/DayKey.hpp"
#include "model/InstantRange.hpp"
#include "support/Instant.hpp"

namespace quib {

enum class ReportPeriodUnit { day, week, month };

std::string_view rawValue(ReportPeriodUnit unit);
// Exactly "day", "week" or "month".
std::optional<ReportPeriodUnit> reportPeriodUnit(std::string_view rawValue);

class ReportPeriod {
public:
    enum class Kind { today, yesterday, thisWeek, lastWeek, thisMonth, lastMonth, custom };
    using Case = Kind;

    // The preset of that kind. (A custom period made here has no days of its
    // own and covers today.)
    static ReportPeriod preset(Kind kind) { return ReportPeriod(kind); }

    static ReportPeriod today() { return ReportPeriod(Kind::today); }
    static ReportPeriod yesterday() { return ReportPeriod(Kind::yesterday); }
    static ReportPeriod thisWeek() { return ReportPeriod(Kind::thisWeek); }
    static ReportPeriod lastWeek() { return ReportPeriod(Kind::lastWeek); }
    static ReportPeriod thisMonth() { return ReportPeriod(Kind::thisMonth); }
    static ReportPeriod lastMonth() { return ReportPeriod(Kind::lastMonth); }
    // Both days included, in either order.
    static ReportPeriod custom(DayKey first, DayKey last) {
        return ReportPeriod(std::move(first), std::move(last));
    }
    // The six presets, today first.
    static const std::array<ReportPeriod, 6>& presets();

    Kind kind() const { return kind_; }
    bool isCustom() const { return kind_ == Kind::custom; }
    // The custom days as stored (not ordered); none for a preset.
    const std::optional<std::pair<DayKey, DayKey>>& customDays() const { return days_; }
    std::string_view title() const;

    // The key a preset is stored under ("today", "thisWeek", ...); none for custom.
    std::optional<std::string_view> presetKey() const {
        for (const auto& [kind, key] : presetKeys) {
            if (kind == kind_) return key;
        }
        return std::nullopt;
    }
    // The preset whose key equals the text exactly; none for any other text.
    static std::optional<ReportPeriod> fromPresetKey(std::string_view key) {
        for (const auto& [kind, text] : presetKeys) {
            if (text == key) return ReportPeriod(kind);
        }
        return std::nullopt;
    }

    // [start of the first day, end of the last day).
    InstantRange range(const Calendar& calendar, Instant now) const;
    // First and last day, both included.
    std::pair<DayKey, DayKey> dayRange(const Calendar& calendar, Instant now) const;
    // Calendar days from first to last, both included; a day with a clock
    // change counts as one.
    std::int64_t dayCount(const Calendar& calendar, Instant now) const;
    std::string dayCountText(const Calendar& calendar, Instant now) const;
    // "1 day", else "N days".
    static std::string daysText(std::int64_t days);

    std::optional<ReportPeriodUnit> stepUnit(const Calendar& calendar, Instant now) const;
    // Moved by `steps` units (negative: earlier); none when it cannot step.
    std::optional<ReportPeriod> stepped(std::int64_t steps, const Calendar& calendar,
                                        Instant now) const;
    // "5 Mar 2024", "March 2024", "4 – 10 Mar 2024", "30 Dec 2024 – 5 Jan 2025".
    // `locale` is an ICU locale id.
    std::string label(const Calendar& calendar, Instant now, std::string_view locale) const;

    friend bool operator==(const ReportPeriod&, const ReportPeriod&) = default;

private:
    static constexpr std::array<std::pair<Kind, std::string_view>, 6> presetKeys{{
        {Kind::today, "today"},
        {Kind::yesterday, "yesterday"},
        {Kind::thisWeek, "thisWeek"},
        {Kind::lastWeek, "lastWeek"},
        {Kind::thisMonth, "thisMonth"},
        {Kind::lastMonth, "lastMonth"},
    }};

    explicit ReportPeriod(Kind kind) : kind_(kind) {}
    ReportPeriod(DayKey first, DayKey last)
        : kind_(Kind::custom),
          days_(std::pair<DayKey, DayKey>(std::move(first), std::move(last))) {}

    Kind kind_;
    std::optional<std::pair<DayKey, DayKey>> days_;
};

}  // namespace quib

template <>
struct std::hash<quib::ReportPeriod> {
    std::size_t operator()(const quib::ReportPeriod& period) const noexcept {
        std::size_t h = static_cast<std::size_t>(period.kind());
        if (const auto& days = period.customDays()) {
            h = h * 31 + std::hash<quib::DayKey>{}(days->first);
            h = h * 31 + std::hash<quib::DayKey>{}(days->second);
        }
        return h;
    }
};
