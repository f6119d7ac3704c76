#pragma once
// One calendar day as the text "yyyy-MM-dd", read in the days' zone. Days are
// stored, compared, grouped and exchanged as these texts, so the same day has
// the same key whatever calendar the user prefers.
#include <compare>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model/Calendar.hpp"
#include "model/InstantRange.hpp"
#include "support/Instant.hpp"
#include "support/Json.hpp"

namespace quib {

class DayKey {
public:
    // The day containing the instant in the calendar's zone.
    DayKey(Instant instant, const Calendar& calendar);
    static DayKey today(const Calendar& calendar, Instant now) { return DayKey(now, calendar); }

    // Strict: exactly "yyyy-MM-dd" with ASCII digits, a real Gregorian date.
    static std::optional<DayKey> parse(std::string_view text);

    const std::string& string() const { return text_; }
    const std::string& description() const { return text_; }

    // The days Quib reports, lists and exports: those with four-digit years from 1000 on,
    // 1000-01-01 to 9999-12-31. A key made from an instant outside them (year 999, or year
    // 10000 with its five digits) is not one of them.
    static constexpr std::string_view firstReportable = "1000-01-01";
    static constexpr std::string_view lastReportable = "9999-12-31";
    bool isReportable() const {
        return text_.size() == lastReportable.size() && text_ >= firstReportable &&
               text_ <= lastReportable;
    }

    // The first instant of the day in the calendar's zone; 2001-01-01 00:00:00
    // UTC for a key whose text names no day.
    Instant start(const Calendar& calendar) const;
    // [start of the day, start of the next day): 23 or 25 hours on the days
    // the clocks change.
    InstantRange range(const Calendar& calendar) const;

    // Our calendars are always Gregorian; kept so callers say what they rely on.
    static const Calendar& gregorian(const Calendar& calendar) { return calendar; }

    // {"string": "2024-03-31"}. Decoding throws JsonDecodeError at "string"
    // when the member is missing, not a text, or not a day.
    Json toJson() const;
    static DayKey fromJson(const Json& json);

    friend bool operator==(const DayKey&, const DayKey&) = default;
    friend std::strong_ordering operator<=>(const DayKey& a, const DayKey& b) {
        return a.text_ <=> b.text_;
    }

    // For keys that did not come through parsing (stored or tested texts);
    // nothing is checked.
    static DayKey unchecked(std::string text) { return DayKey(std::move(text)); }

private:
    explicit DayKey(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// The reference instant a key that names no day starts at.
inline constexpr Instant dayKeyReferenceInstant{Milliseconds{978307200000}};

}  // namespace quib

template <>
struct std::hash<quib::DayKey> {
    std::size_t operator()(const quib::DayKey& key) const noexcept {
        return std::hash<std::string>{}(key.string());
    }
};
