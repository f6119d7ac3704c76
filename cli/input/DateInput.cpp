/*
 * Turns typed dates and times into instants or days, and instants back into text. parseDateTime
 * relies on readDateTime, which tries a full wall-clock time, then a time with an offset, and last
 * a day part or the anchor's day joined to a time and read as a wall-clock time again. A reader
 * that returns none leaves the text to the next one, while a CLIError ends the reading with a
 * refusal. parseDateTime and parseDay then refuse days outside the reportable range.
 */
#include "cli/input/DateInput.hpp"

#include <unicode/calendar.h>
#include <unicode/ucal.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/frame/CLIError.hpp"
#include "model/WallTime.hpp"

namespace quib::cli {

namespace {

bool isHorizontalSpace(char c) {
    return c == ' ' || c == '\t';
}

// The result is a view into the caller's text and must not outlive it. Only spaces and tabs go; a
// newline at either end stays.
std::string_view trimHorizontal(std::string_view text) {
    while (!text.empty() && isHorizontalSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isHorizontalSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Only ASCII letters change: the words matched here are ASCII, and a letter of another
// script must not turn into one of them.
std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// An empty text passes too, so callers that need a digit test the size themselves.
bool allDigits(std::string_view text) {
    for (char c : text) {
        if (!isAsciiDigit(c)) return false;
    }
    return true;
}

// Checks neither for other characters nor for overflow: callers settle the shape and the length
// first.
int toInt(std::string_view digits) {
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

// The day words and how many days back each names.
const std::map<std::string, int, std::less<>>& dayWords() {
    // splitDayAndTime, parseDayPart and namesNoDay all go by this table, so a word added here is
    // known to the three at once.
    static const std::map<std::string, int, std::less<>> words{{"today", 0}, {"yesterday", 1}};
    return words;
}

// Keeps empty pieces, so that a caller can refuse them: "5::30" gives "5", "" and "30", and an
// empty text gives one empty piece.
std::vector<std::string_view> splitKeepingEmpty(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// Whether `text` holds ASCII digits over [from, from + count).
bool digitsAt(std::string_view text, std::size_t from, std::size_t count) {
    // Tested before any character is read, so callers may ask about places past the end of a short
    // text.
    if (from + count > text.size()) return false;
    for (std::size_t i = from; i < from + count; ++i) {
        if (!isAsciiDigit(text[i])) return false;
    }
    return true;
}

// "YYYY-MM-DD" at the text's start: digits and dashes only, not yet a day that exists.
bool dayShapeAtStart(std::string_view text) {
    // Each size test stands before the index it guards. Text after the tenth character is not
    // looked at, which lets both shapes below share this check.
    return digitsAt(text, 0, 4) && text.size() > 4 && text[4] == '-' && digitsAt(text, 5, 2) &&
           text.size() > 7 && text[7] == '-' && digitsAt(text, 8, 2);
}

// A date and a wall-clock time: "YYYY-MM-DD HH:MM[:SS]", with a space or a T between. The
// times typed on every write are read here, so the shape is checked by hand, character by
// character, rather than by a pattern compiled on each run.
struct WallClockShape {
    // Views into the text given to wallClockShape, good only while that text lives.
    std::string_view day;
    std::string_view hour;
    std::string_view minute;
    std::optional<std::string_view> second;
};
std::optional<WallClockShape> wallClockShape(std::string_view text) {
    // 16 characters make a date with HH:MM and 19 add :SS. Any other length is refused first,
    // which keeps the fixed positions below inside the text.
    if (text.size() != 16 && text.size() != 19) return std::nullopt;
    if (!dayShapeAtStart(text) || (text[10] != 'T' && text[10] != ' ')) return std::nullopt;
    if (!digitsAt(text, 11, 2) || text[13] != ':' || !digitsAt(text, 14, 2)) return std::nullopt;
    WallClockShape shape{text.substr(0, 10), text.substr(11, 2), text.substr(14, 2), {}};
    if (text.size() == 19) {
        if (text[16] != ':' || !digitsAt(text, 17, 2)) return std::nullopt;
        shape.second = text.substr(17, 2);
    }
    return shape;
}

// "YYYY-MM-DD[Tt ]HH:MM[:SS][(.|,)digits](Z|z|+HH|+HHMM|+HH:MM)", with - for + too.
struct OffsetShape {
    std::string_view day;
    std::string_view clock;                  // HH:MM
    std::optional<std::string_view> second;  // :SS
    std::string_view zone;
};
std::optional<OffsetShape> offsetShape(std::string_view text) {
    if (!dayShapeAtStart(text) || text.size() < 16) return std::nullopt;
    if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return std::nullopt;
    if (!digitsAt(text, 11, 2) || text[13] != ':' || !digitsAt(text, 14, 2)) return std::nullopt;
    OffsetShape shape{text.substr(0, 10), text.substr(11, 5), {}, {}};
    std::size_t at = 16;
    if (at < text.size() && text[at] == ':') {
        if (!digitsAt(text, at + 1, 2)) return std::nullopt;
        // The piece keeps its colon, unlike the second in WallClockShape, so parseOffsetDateTime
        // drops one character before reading the digits.
        shape.second = text.substr(at, 3);
        at += 3;
    }
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
        // A fraction needs at least one digit and is then passed over, not stored: 11:00:00.75Z
        // reads as 11:00:00Z.
        const std::size_t first = ++at;
        while (at < text.size() && isAsciiDigit(text[at])) ++at;
        if (at == first) return std::nullopt;
    }
    // All that is left must be the zone, so any trailing text refuses the whole. +05, +0530 and
    // +05:30 pass by their sizes of 3, 5 and 6, while +5 is too short.
    const std::string_view zone = text.substr(at);
    const bool utc = zone == "Z" || zone == "z";
    const bool offset = zone.size() >= 3 && (zone[0] == '+' || zone[0] == '-') &&
                        digitsAt(zone, 1, 2) &&
                        (zone.size() == 3 || (zone.size() == 5 && digitsAt(zone, 3, 2)) ||
                         (zone.size() == 6 && zone[3] == ':' && digitsAt(zone, 4, 2)));
    if (!utc && !offset) return std::nullopt;
    shape.zone = zone;
    return shape;
}

std::string dateQuoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// A wall time that the clocks skipped, converted the way the calendar library converts
// it: read with the offset in force before the change.
std::optional<Instant> convertSkipped(const Calendar& calendar, int year, int month, int day,
                                      int hour, int minute, int second) {
    std::unique_ptr<icu::Calendar> icu = calendar.makeIcuCalendar();
    // Clears the fields the calendar already holds, milliseconds included, so that only those set
    // below count.
    icu->clear();
    icu->setLenient(true);
    // In New York, where the clocks jump from 2:00 to 3:00 on 2026-03-08, 2:30 becomes 3:30 summer
    // time under this option.
    icu->setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
    // ICU counts months from 0, so March goes in as 2.
    icu->set(year, month - 1, day, hour, minute, second);
    UErrorCode status = U_ZERO_ERROR;
    const UDate date = icu->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromIcuDate(date);
}

// A "-Nd" day of more than the four digits the form takes, as "-99999d" typed for "-9d":
// refused with a sentence of its own, so that the user is not told to write it otherwise.
[[noreturn]] void refuseLongDayOffset(std::string_view typed, std::string_view digits,
                                      const Calendar& calendar, Instant now) {
    using namespace std::chrono;
    const std::string today = DayKey(now, calendar).string();
    const year_month_day first{year{1000}, month{1}, day{1}};
    const year_month_day current{year{toInt(std::string_view(today).substr(0, 4))},
                                 month{static_cast<unsigned>(toInt(today.substr(5, 2)))},
                                 day{static_cast<unsigned>(toInt(today.substr(8, 2)))}};
    // The number of days from 1000-01-01 to today, about 375,000 in 2026, is the farthest an
    // offset can go back before it passes that day.
    const long long reach = (sys_days(current) - sys_days(first)).count();
    // More digits than a count of days since 1000-01-01 can have is past it either way.
    const bool past = digits.size() > 9 || std::stoll(std::string(digits)) > reach;
    // With that reach, -999999d is refused as outside the reportable days, while -99999d lands in
    // the 1700s and gets the advice to write the day out.
    if (past) throw outsideReportableDays(typed);
    throw CLIError::usage(dateQuoted(typed) +
                          " goes back more than 9999 days; give a day that far back as "
                          "YYYY-MM-DD.");
}

}  // namespace

namespace dateinput {

// None means that the text is not a wall-clock time on a day that exists, and the caller may try
// another form. A time the clocks skipped throws instead, unless resolvesGaps is set.
std::optional<Instant> parseWallClock(std::string_view text, const Calendar& calendar,
                                      TimeNotes* notes, bool resolvesGaps) {
    const std::optional<WallClockShape> shape = wallClockShape(text);
    if (!shape) return std::nullopt;

    const std::string dayText(shape->day);
    // The shape only counts digits and dashes, so a day like 2026-02-30 gets this far and is
    // stopped here.
    if (!DayKey::parse(dayText)) return std::nullopt;
    const int year = toInt(std::string_view(dayText).substr(0, 4));
    const int month = toInt(std::string_view(dayText).substr(5, 2));
    const int day = toInt(std::string_view(dayText).substr(8, 2));
    const int hour = toInt(shape->hour);
    const int minute = toInt(shape->minute);
    if (hour > 23 || minute > 59) return std::nullopt;
    int second = 0;
    std::string timeText = fmt::format("{:02d}:{:02d}", hour, minute);
    if (shape->second) {
        second = toInt(*shape->second);
        if (second > 59) return std::nullopt;
        timeText += ":" + std::string(*shape->second);
    }

    const std::vector<Instant> instants =
        WallTime::instants(year, month, day, hour, minute, second, calendar.zoneId());
    if (!instants.empty()) {
        // More than one instant means that the clocks showed this time twice, as when they are set
        // back. The last is taken, and the note, if the caller wants notes, names the first as
        // well.
        const Instant chosen = instants.back();
        if (instants.size() >= 2 && notes != nullptr) {
            notes->add(
                WallTime::repeated(timeText, dayText, instants.front(), chosen, calendar.zoneId()));
        }
        return chosen;
    }
    // No instant at all means that the clocks jumped over this time. It is either moved by the
    // rule in convertSkipped or refused with a sentence naming the zone.
    if (resolvesGaps) {
        return convertSkipped(gregorianCalendar(calendar), year, month, day, hour, minute, second);
    }
    throw CLIError::usage(WallTime::skipped(timeText, dayText, calendar.zoneId()));
}

// Takes no calendar, since the offset in the text fixes the instant by itself.
std::optional<Instant> parseOffsetDateTime(std::string_view text) {
    const std::optional<OffsetShape> shape = offsetShape(text);
    if (!shape) return std::nullopt;

    int offsetSeconds = 0;
    const std::string_view zone = shape->zone;
    if (zone != "Z" && zone != "z") {
        std::string digits;
        // Without the colon, +05:30 and +0530 are the same four digits; +05 leaves two, and its
        // minutes are 0.
        for (char c : zone.substr(1)) {
            if (c != ':') digits += c;
        }
        const int hours = toInt(std::string_view(digits).substr(0, 2));
        const int minutes = digits.size() == 4 ? toInt(std::string_view(digits).substr(2, 2)) : 0;
        if (hours > 18 || minutes > 59) return std::nullopt;
        offsetSeconds = hours * 3600 + minutes * 60;
        if (zone.front() == '-') offsetSeconds = -offsetSeconds;
    }

    // Only days and times that exist are read: no 2026-02-30, no 24:00, no second 60.
    const std::string dayText(shape->day);
    if (!DayKey::parse(dayText)) return std::nullopt;
    const std::string_view clock = shape->clock;
    const int hour = toInt(clock.substr(0, 2));
    const int minute = toInt(clock.substr(3, 2));
    const int second = shape->second ? toInt(shape->second->substr(1)) : 0;
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;

    using namespace std::chrono;
    const year_month_day ymd{
        std::chrono::year{toInt(std::string_view(dayText).substr(0, 4))},
        std::chrono::month{static_cast<unsigned>(toInt(std::string_view(dayText).substr(5, 2)))},
        std::chrono::day{static_cast<unsigned>(toInt(std::string_view(dayText).substr(8, 2)))}};
    const sys_seconds local = sys_days(ymd) + hours(hour) + minutes(minute) + seconds(second);
    // A zone ahead of UTC shows a later clock, so its offset is subtracted: 11:00+05:00 is 06:00
    // UTC, and 11:00-05:00 is 16:00 UTC.
    return toInstant(local - seconds(offsetSeconds));
}

// Cuts off the first word only if it has a dash or is a day word: "-2d 5pm" gives "-2d" and "5pm".
// "5 pm" stays whole with no day, so that the anchor's day can serve.
std::pair<std::optional<std::string>, std::string> splitDayAndTime(std::string_view text) {
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos) return {std::nullopt, std::string(text)};
    const std::string_view candidate = text.substr(0, space);
    const bool namesDay = candidate.find('-') != std::string_view::npos ||
                          dayWords().count(asciiLower(candidate)) > 0;
    if (!namesDay) return {std::nullopt, std::string(text)};
    return {std::string(candidate), std::string(trimHorizontal(text.substr(space)))};
}

std::optional<DayKey> parseDayPart(std::string_view text, const Calendar& calendar, Instant now) {
    const std::string word = asciiLower(text);
    int daysBack = 0;
    if (const auto found = dayWords().find(word); found != dayWords().end()) {
        daysBack = found->second;
    } else if (word.size() >= 2 && word.front() == '-' && word.back() == 'd') {
        const std::string_view digits = std::string_view(word).substr(1, word.size() - 2);
        // Four digits at most, so -9999d is the farthest day this form reaches. None is returned
        // for longer numbers, and readDateTime then gives them their own refusal.
        if (digits.empty() || digits.size() > 4 || !allDigits(digits)) return std::nullopt;
        daysBack = toInt(digits);
    } else {
        // A day outside the reportable ones is kept, for parseDateTime to refuse by name.
        return DayKey::parse(trimHorizontal(text));
    }
    const Calendar gregorian = gregorianCalendar(calendar);
    // Counting from the start of today leaves the present time of day out of the step back. If
    // today is 2026-10-05, "-2d" gives 2026-10-03.
    const Instant start = gregorian.addingDays(gregorian.startOfDay(now), -daysBack);
    return DayKey(start, calendar);
}

// Rewrites a time with am or pm in the 24-hour form parseWallClock takes: "5pm" becomes "17:00"
// and "5:30:15 PM" becomes "17:30:15". Without the suffix it gives none, and the caller goes on
// with the text as a 24-hour time.
std::optional<std::string> twelveHourTime(std::string_view text) {
    const std::string lower = asciiLower(text);
    if (lower.size() < 2) return std::nullopt;
    const std::string_view suffix = std::string_view(lower).substr(lower.size() - 2);
    if (suffix != "am" && suffix != "pm") return std::nullopt;
    const std::string_view rest =
        trimHorizontal(std::string_view(lower).substr(0, lower.size() - 2));
    const std::vector<std::string_view> pieces = splitKeepingEmpty(rest, ':');
    if (pieces.empty() || pieces.size() > 3) return std::nullopt;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::size_t size = pieces[i].size();
        // The hour may have one digit or two, the other pieces need exactly two, so "5:3pm" is
        // refused. The size test also stops an empty piece, which allDigits would let through.
        const bool sized = i == 0 ? (size == 1 || size == 2) : size == 2;
        if (!sized || !allDigits(pieces[i])) return std::nullopt;
    }
    std::vector<int> values;
    for (std::string_view piece : pieces) values.push_back(toInt(piece));
    if (values[0] < 1 || values[0] > 12) return std::nullopt;
    for (std::size_t i = 1; i < values.size(); ++i) {
        if (values[i] > 59) return std::nullopt;
    }
    // The remainder turns 12 into 0 before the half day is added: 12am gives 0, 12pm gives 12 and
    // 5pm gives 17.
    values[0] = values[0] % 12 + (suffix == "pm" ? 12 : 0);
    // A bare hour gets its minutes here, because the wall-clock shape requires HH:MM.
    if (values.size() == 1) values.push_back(0);
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ':';
        out += fmt::format("{:02d}", values[i]);
    }
    return out;
}

// "9:05" becomes "09:05" and "9:05:30" becomes "09:05:30". Any other text comes back unchanged,
// and parseWallClock decides whether it is a time.
std::string paddedHour(std::string_view text) {
    const bool oneDigitHour = (text.size() == 4 || text.size() == 7) && digitsAt(text, 0, 1) &&
                              text[1] == ':' && digitsAt(text, 2, 2) &&
                              (text.size() == 4 || (text[4] == ':' && digitsAt(text, 5, 2)));
    if (oneDigitHour) return "0" + std::string(text);
    return std::string(text);
}

}  // namespace dateinput

Instant dateinput::readDateTime(std::string_view text, const Calendar& calendar,
                                std::optional<Instant> anchor, Instant now, TimeNotes* notes,
                                bool resolvesGaps) {
    using namespace dateinput;
    const std::string_view t = trimHorizontal(text);
    // When gaps are to be resolved no notes are collected either, so a repeated time is settled
    // without a word.
    TimeNotes* const noteBox = resolvesGaps ? nullptr : notes;

    if (auto instant = parseWallClock(t, calendar, noteBox, resolvesGaps)) return *instant;
    if (auto instant = parseOffsetDateTime(t)) return *instant;

    const auto [dayPart, timePart] = splitDayAndTime(t);
    std::optional<DayKey> day;
    if (dayPart) {
        day = parseDayPart(*dayPart, calendar, now);
        const std::string word = asciiLower(*dayPart);
        // More than six characters means more than four digits between the dash and the d:
        // "-99999d" has seven. This must come before the general refusals, which would tell the
        // user to write the day in another form.
        if (!day && word.size() > 6 && word.front() == '-' && word.back() == 'd') {
            const std::string_view digits = std::string_view(word).substr(1, word.size() - 2);
            if (allDigits(digits)) refuseLongDayOffset(text, digits, calendar, now);
        }
    } else if (anchor) {
        // The anchor lends only its day, never its time. With neither a day part nor an anchor,
        // day stays empty and the text is refused below.
        day = DayKey(*anchor, calendar);
    }
    if (day) {
        // Joined to the day, the time goes through parseWallClock again, so skipped and repeated
        // times are treated as in a full date. If today is 2026-10-05, "yesterday 5pm" is read as
        // "2026-10-04 17:00".
        const std::string time = twelveHourTime(timePart).value_or(paddedHour(timePart));
        if (auto instant =
                parseWallClock(day->string() + " " + time, calendar, noteBox, resolvesGaps)) {
            return *instant;
        }
    }

    // Reached only once every reading has failed, so a good input never pays for compiling the
    // pattern. It is looser than offsetShape on purpose of the message: 2026-02-30T11:00Z matches
    // and gets the sentence about offsets.
    static const std::regex offsetLike(
        "^[0-9]{4}-[0-9]{2}-[0-9]{2}[Tt "
        "][0-9]{1,2}:[0-9]{2}.*([Zz]|[+-][0-9]{1,2}(:?[0-9]{1,2})?)$");
    if (std::regex_match(t.begin(), t.end(), offsetLike)) {
        throw CLIError::usage(dateQuoted(text) +
                              " is not a date and time; with an offset it is written "
                              "2026-10-05T11:00:00+05:00 (or with Z), on a day and at a time "
                              "that exist.");
    }
    // Without an anchor a bare time has no day to fall on, so this sentence does not offer that
    // form.
    if (!anchor) {
        throw CLIError::usage(dateQuoted(text) +
                              " is not a date and time; use \"YYYY-MM-DD HH:MM\", "
                              "\"yesterday 09:00\" or \"-2d 5pm\".");
    }
    throw CLIError::usage(dateQuoted(text) +
                          " is not a date and time; use \"YYYY-MM-DD HH:MM\", \"yesterday "
                          "09:00\", \"-2d 5pm\", or a bare \"HH:MM\" or \"5pm\" for a time "
                          "that day.");
}

Instant parseDateTime(std::string_view text, const Calendar& calendar,
                      std::optional<Instant> anchor, Instant now, TimeNotes* notes,
                      bool resolvesGaps) {
    // The check below judges the day the instant has in the calendar, which an offset can make
    // differ from the one typed: 2026-10-05T01:00+05:00 is still 2026-10-04 in UTC.
    const Instant instant =
        dateinput::readDateTime(text, calendar, anchor, now, notes, resolvesGaps);
    // A typo of the year (0226 for 2026) would make an entry that no list or report can
    // reach, since they take only these days.
    if (!DayKey(instant, calendar).isReportable()) throw outsideReportableDays(text);
    return instant;
}

// Looks up no day words and counts no offsets back, unlike parseDayPart: the day has to be written
// out.
DayKey parseDay(std::string_view text) {
    const std::string_view t = trimHorizontal(text);
    const std::optional<DayKey> day = DayKey::parse(t);
    if (!day) throw CLIError::usage(dateQuoted(text) + " is not a day; use YYYY-MM-DD.");
    // Parsing accepts days outside the reportable range, so they are refused here with a sentence
    // of their own.
    if (!day->isReportable()) throw outsideReportableDays(text);
    return *day;
}

std::string outsideReportableText() {
    return "outside the days Quib can report, " + std::string(DayKey::firstReportable) +
           " to " + std::string(DayKey::lastReportable) + ".";
}

// Returns the error without throwing it; the caller writes the throw.
CLIError outsideReportableDays(std::string_view typed) {
    return CLIError::usage(dateQuoted(typed) + " lands " + outsideReportableText());
}

bool namesNoDay(std::string_view text) {
    const std::string lower = asciiLower(trimHorizontal(text));
    // Written-out days and offsets like -2d both contain a dash, so any dash counts as naming a
    // day.
    if (lower.find('-') != std::string::npos) return false;
    for (const auto& [word, daysBack] : dayWords()) {
        // Only the start is compared, so "today17:00" names a day even without a space, while
        // "17:00" and "5pm" do not.
        if (lower.starts_with(word)) return false;
    }
    return true;
}

std::string clockText(Instant instant, const Calendar& calendar, bool seconds) {
    const CivilDateTime f = gregorianCalendar(calendar).fields(instant);
    if (seconds) return fmt::format("{:02d}:{:02d}:{:02d}", f.hour, f.minute, f.second);
    // Seconds are left off, not rounded: 09:59:40 shows as 09:59.
    return fmt::format("{:02d}:{:02d}", f.hour, f.minute);
}

// For years of four digits the result has the shape parseWallClock reads. It names no zone, so
// reading it back needs a calendar of the same zone.
std::string dateTimeText(Instant instant, const Calendar& calendar, bool seconds) {
    const CivilDateTime f = gregorianCalendar(calendar).fields(instant);
    std::string out =
        fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}", f.year, f.month, f.day, f.hour, f.minute);
    if (seconds) out += fmt::format(":{:02d}", f.second);
    return out;
}

// Hands back a copy of the calendar as it is, with nothing converted.
Calendar gregorianCalendar(const Calendar& like) {
    return like;
}

// Changes only the zone and carries the week's settings over. If no calendar can be made for the
// zone, the given one comes back unchanged and no error is raised.
Calendar zonedCalendar(const Calendar& calendar, std::optional<std::string_view> zone) {
    if (!zone) return calendar;
    std::optional<Calendar> zoned =
        Calendar::make(*zone, calendar.firstWeekday(), calendar.minimumDaysInFirstWeek());
    return zoned ? *zoned : calendar;
}

}  // namespace quib::cli
