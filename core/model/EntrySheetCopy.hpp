#pragma once
// The words of the entry sheet: its titles and hints, times of day as the locale writes them,
// and the notes on a zone the entry was recorded in, a repeated hour and the days' zone.
// Pure functions of their arguments; the calendars bring the zones.
#include <optional>
#include <string>
#include <string_view>

#include "model/Calendar.hpp"
#include "support/Instant.hpp"

namespace quib {

struct EntrySheetCopy {
    static constexpr std::string_view previousEnd = "previous end";
    static constexpr std::string_view endsNextDay = "ends the next day";
    static constexpr std::string_view runningHint = "Turn off Still running to end it now";
    static constexpr std::string_view noToDo = "None";
    static constexpr std::string_view doneTag = "Done";

    static std::string_view title(bool isNew) {
        return isNew ? "Add Time Entry" : "Edit Time Entry";
    }
    static std::string_view primaryAction(bool isNew) { return isNew ? "Add" : "Save"; }
    // "New entry · 3 Mar 2025"; else "Company · Project", empty without a chosen project.
    static std::string context(bool isNew, const std::optional<std::string>& companyName,
                               const std::optional<std::string>& projectName, Instant start,
                               const Calendar& calendar, std::string_view locale);
    // "3 Mar 2025".
    static std::string date(Instant instant, const Calendar& calendar, std::string_view locale);
    // The locale's short time, no-break spaces made plain.
    static std::string time(Instant instant, const Calendar& calendar, std::string_view locale);
    // "09:00 (10:00 Berlin time, where it was recorded)"; none when nothing real was recorded
    // or the recorded zone shows the same clock at that instant.
    static std::optional<std::string> recordedTime(Instant instant, const Calendar& shownIn,
                                                   const std::optional<std::string>& recorded,
                                                   std::string_view locale);
    // "02:30 comes twice that night in Europe/Berlin; this is the second (CET)."
    static std::optional<std::string> repeatedHour(Instant instant, const Calendar& calendar,
                                                   std::string_view locale);
    // "Reports shows it 3 Mar 2025 at 01:00 Tokyo time."; none when both zones agree then.
    static std::optional<std::string> daysZoneTime(Instant instant, const Calendar& shownIn,
                                                   const Calendar& days,
                                                   std::string_view daysZoneName,
                                                   std::string_view locale);
    // "Stopped at 10:30 while you were editing."
    static std::string stoppedElsewhere(Instant end, const Calendar& calendar,
                                        std::string_view locale);
    // "—" for an end before the start; else the whole seconds between the two, both floored.
    static std::string duration(Instant start, Instant end);
};

}  // namespace quib
