/*
 * Names a calendar day by its "yyyy-MM-dd" text and turns that text back into instants. Parsing is
 * strict and guards the JSON path, while start is lenient and also accepts keys that never went
 * through parse. range builds on start to span the day in a given calendar. The text holds no time
 * zone, so the same key can start at different instants in different calendars.
 */
#include "model/DayKey.hpp"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "model/JsonDecodeError.hpp"

namespace quib {

namespace {

// Keeping empty pieces lets parse reject "2024--01-02", which then has four; dropping them lets
// start still read three numbers from it.
std::vector<std::string_view> split(std::string_view text, bool keepEmpty) {
    std::vector<std::string_view> pieces;
    std::size_t begin = 0;
    while (true) {
        std::size_t dash = text.find('-', begin);
        std::string_view piece = text.substr(
            begin, dash == std::string_view::npos ? std::string_view::npos : dash - begin);
        if (keepEmpty || !piece.empty()) pieces.push_back(piece);
        if (dash == std::string_view::npos) break;
        begin = dash + 1;
    }
    return pieces;
}

std::optional<int> wholeNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole piece must be consumed, so "12a" is no number, and a value too large for int is
    // refused.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

DayKey::DayKey(Instant instant, const Calendar& calendar) {
    CivilDateTime f = calendar.fields(instant);
    // Three ints of up to 11 characters, two dashes and the terminator need 36 bytes, so the
    // buffer cannot cut the text short.
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", f.year, f.month, f.day);
    text_ = buffer;
}

std::optional<DayKey> DayKey::parse(std::string_view text) {
    auto pieces = split(text, true);
    if (pieces.size() != 3) return std::nullopt;
    if (pieces[0].size() != 4 || pieces[1].size() != 2 || pieces[2].size() != 2) {
        return std::nullopt;
    }
    // The digit check comes before the conversions because wholeNumber would accept a leading
    // plus. After it, two or four digits always convert, so the dereferences below hold a value.
    for (auto piece : pieces) {
        for (char c : piece) {
            if (c < '0' || c > '9') return std::nullopt;
        }
    }
    int year = *wholeNumber(pieces[0]);
    int month = *wholeNumber(pieces[1]);
    int day = *wholeNumber(pieces[2]);
    // UTC serves only to check that the date exists; no instant is kept, and the original text
    // becomes the key.
    if (!Calendar::utc().instant(year, month, day)) return std::nullopt;
    return DayKey(std::string(text));
}

Instant DayKey::start(const Calendar& calendar) const {
    std::vector<int> numbers;
    for (auto piece : split(text_, false)) {
        if (auto n = wholeNumber(piece)) numbers.push_back(*n);
    }
    // A text without three numbers gives the fixed reference instant instead of an error.
    if (numbers.size() != 3) return dayKeyReferenceInstant;
    // Resolved leniently, as a date without a time of day: a key that did not
    // come through parsing (2024-02-30) still names the day it rolls over to.
    if (numbers[1] >= 1 && numbers[1] <= 12 && numbers[0] > -30'000 && numbers[0] < 30'000 &&
        numbers[2] > -100'000 && numbers[2] < 100'000) {
        using namespace std::chrono;
        // Counts on from the first of the month, which does the rollover: 2024-02-30 is 1 February
        // plus 29 days, 1 March. The limits above keep the result within the years chrono can
        // hold.
        const year_month_day date{sys_days{year{numbers[0]} / numbers[1] / 1} +
                                  days{numbers[2] - 1}};
        if (const std::optional<Instant> start =
                calendar.instant(static_cast<int>(date.year()),
                                 static_cast<int>(static_cast<unsigned>(date.month())),
                                 static_cast<int>(static_cast<unsigned>(date.day())))) {
            return *start;
        }
    }
    // Takes over for months or numbers outside those limits, or when the calendar gives no instant
    // for the date.
    auto icu = calendar.makeIcuCalendar();
    // Clears the current time the calendar starts with; otherwise its time of day would leak into
    // the result.
    icu->clear();
    icu->set(UCAL_EXTENDED_YEAR, numbers[0]);
    // ICU counts months from 0, so January is 0.
    icu->set(UCAL_MONTH, numbers[1] - 1);
    icu->set(UCAL_DATE, numbers[2]);
    UErrorCode status = U_ZERO_ERROR;
    UDate time = icu->getTime(status);
    if (U_FAILURE(status)) return dayKeyReferenceInstant;
    return fromIcuDate(time);
}

InstantRange DayKey::range(const Calendar& calendar) const {
    Instant begin = start(calendar);
    Instant end = calendar.startOfNextDay(begin);
    // The maximum keeps the range from being reversed if the next day's start does not lie after
    // this one.
    return InstantRange{begin, std::max(begin, end)};
}

Json DayKey::toJson() const {
    return Json{{"string", text_}};
}

DayKey DayKey::fromJson(const Json& json) {
    if (!json.is_object()) throw JsonDecodeError("", "a day must be an object");
    auto member = json.find("string");
    if (member == json.end()) throw JsonDecodeError("string", "the member \"string\" is missing");
    if (!member->is_string())
        throw JsonDecodeError("string", "the member \"string\" is not a text");
    const auto& text = member->get_ref<const std::string&>();
    // Goes through the strict parse, so a rolled-over date such as 2024-02-30 is an error here
    // although start could resolve it.
    auto key = parse(text);
    if (!key) throw JsonDecodeError("string", text + " is not a yyyy-MM-dd day");
    return *key;
}

}  // namespace quib
