#pragma once
// One calendar day of a report with the entries that began on it, and the
// grouping of a report's entries by day, newest day first.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/Calendar.hpp"
#include "model/DayKey.hpp"
#include "reports/ReportEntry.hpp"
#include "support/Instant.hpp"

namespace quib {

class ReportPeriod;
struct Report;

struct ReportDayGroup {
    DayKey day = DayKey::unchecked("");
    Instant start{};                     // the day's first instant in the report's calendar
    std::vector<ReportEntry> entries{};  // in report order

    const DayKey& id() const { return day; }
    std::int64_t count() const { return static_cast<std::int64_t>(entries.size()); }
    double seconds() const;
    // None when no entry has billed seconds.
    std::optional<double> billedSeconds() const;
    std::string countText() const { return entriesText(count()); }
    // "1 entry", "0 entries", "1250 entries".
    static std::string entriesText(std::int64_t count);
    std::string totalText() const;
    // "Tuesday 5 Mar".
    std::string title(const Calendar& calendar, std::string_view locale) const;
    std::string continuedTitle(const Calendar& calendar, std::string_view locale) const;

    // The report's entries by the day each began on (an entry that began
    // before the range counts on its first day), never split, newest day
    // first.
    static std::vector<ReportDayGroup> groups(const Report& report);
    // A day's count and sums as its group gives them, without a copy of its entries.
    struct Sum {
        DayKey day = DayKey::unchecked("");
        Instant start{};
        std::int64_t count = 0;
        double seconds = 0;
        std::optional<double> billedSeconds{};  // none when no entry has billed seconds
        friend bool operator==(const Sum&, const Sum&) = default;
    };
    // The sums of `groups`, day by day in its order.
    static std::vector<Sum> sums(const Report& report);
    // False only for a report cut into hours: a single day.
    static bool groupsByDay(const Report& report);
    // The days whose sections start open: for a month the newest day; else
    // today and yesterday where they have entries, or else the newest day.
    static std::set<DayKey> initiallyExpandedDays(const Report& report, const ReportPeriod& period);
    static std::set<DayKey> initiallyExpandedDays(const Report& report, const ReportPeriod& period,
                                                  const std::vector<ReportDayGroup>& groups);

    friend bool operator==(const ReportDayGroup&, const ReportDayGroup&) = default;
};

}  // namespace quib
