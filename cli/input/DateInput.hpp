#pragma once
// Typed points in time and days: "2026-03-10 09:15", "yesterday 9am", "-2d 5pm", a bare
// "17:30" on a known day, ISO 8601 with an offset, and the fixed texts times print in.
// Everything is a function of its arguments: the calendar, now and the anchor come from
// the caller, never from the process's clock or zone.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cli/frame/CLIError.hpp"
#include "cli/input/TimeNotes.hpp"
#include "model/Calendar.hpp"
#include "model/DayKey.hpp"
#include "support/Instant.hpp"

namespace quib::cli {

// Reads a typed date and time in the calendar's zone. A time without a day is read on
// the anchor's day, and refused without an anchor. A wall time the clocks skipped is
// refused unless `resolvesGaps` is set; a time they show twice is the later one, with a
// note (none when `resolvesGaps` is set). A time on a day Quib does not report (in the
// calendar's zone) is refused too. Throws CLIError (usage).
Instant parseDateTime(std::string_view text, const Calendar& calendar,
                      std::optional<Instant> anchor, Instant now, TimeNotes* notes,
                      bool resolvesGaps);

// "YYYY-MM-DD" (blanks around it allowed), one of the days Quib reports. Throws CLIError
// (usage): a text that is no day, and a day outside them, each with its own sentence.
DayKey parseDay(std::string_view text);

// "outside the days Quib can report, 1000-01-01 to 9999-12-31."
std::string outsideReportableText();
// The refusal of a typed time, day or period that falls outside those days: the text as
// typed in double quotes, then " lands " and the sentence above.
CLIError outsideReportableDays(std::string_view typed);

// True when the text names no day: no "-" in it and it does not start with a day word.
bool namesNoDay(std::string_view text);

// "HH:mm" or "HH:mm:ss" in the calendar's zone, Western digits, 24-hour clock.
std::string clockText(Instant instant, const Calendar& calendar, bool seconds = false);
// "yyyy-MM-dd HH:mm" or "yyyy-MM-dd HH:mm:ss".
std::string dateTimeText(Instant instant, const Calendar& calendar, bool seconds = false);

// Our calendars are always Gregorian, so this is the calendar itself.
Calendar gregorianCalendar(const Calendar& like);
// The calendar moved to the named zone, keeping its week rules; unchanged when the name
// is absent or names no zone. Names come through parseZone first.
Calendar zonedCalendar(const Calendar& calendar, std::optional<std::string_view> zone);

// The steps of parseDateTime, open for tests and for callers that need just one form.
namespace dateinput {

// parseDateTime without its check of the day, for reading the clock fields of a text in a
// calendar other than the one the time belongs to.
Instant readDateTime(std::string_view text, const Calendar& calendar,
                     std::optional<Instant> anchor, Instant now, TimeNotes* notes,
                     bool resolvesGaps);

// "yyyy-MM-dd HH:MM[:SS]" or with "T": none when the text is not of that form.
std::optional<Instant> parseWallClock(std::string_view text, const Calendar& calendar,
                                      TimeNotes* notes, bool resolvesGaps);
// ISO 8601 with "Z" or an offset; a fraction of a second is dropped.
std::optional<Instant> parseOffsetDateTime(std::string_view text);
// The day part (when the text before the first space names one) and the time part.
std::pair<std::optional<std::string>, std::string> splitDayAndTime(std::string_view text);
// "today", "yesterday", "-Nd" (up to four digits) or a day, reportable or not.
std::optional<DayKey> parseDayPart(std::string_view text, const Calendar& calendar, Instant now);
// "5pm" → "17:00", "9:05:30 AM" → "09:05:30"; none when not an am/pm time.
std::optional<std::string> twelveHourTime(std::string_view text);
// "9:30" → "09:30"; anything else unchanged.
std::string paddedHour(std::string_view text);

}  // namespace dateinput

}  // namespace quib::cli
