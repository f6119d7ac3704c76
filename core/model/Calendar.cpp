/*
 * Cuts time into days, weeks, months and years by reading an instant as civil fields, changing the
 * fields and turning them back into an instant, so days of 23 or 25 hours come out right. Both
 * directions have two paths: integer arithmetic with the zone's offset for ordinary dates, and an
 * ICU calendar for far years and for wall times that a clock change skips or repeats. The two
 * paths must agree, so both use the proleptic Gregorian calendar. Adding days or months goes
 * straight to ICU.
 */
#include "model/Calendar.hpp"

#include "support/CivilDay.hpp"

#include <unicode/basictz.h>
#include <unicode/gregocal.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace quib {

namespace {

// ICU answers an id it does not recognise with a zone of this name, not with null.
constexpr std::string_view kUnknownZone = "Etc/Unknown";

std::shared_ptr<const icu::TimeZone> makeZone(std::string_view id, bool& known) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
        icu::StringPiece(id.data(), static_cast<int32_t>(id.size())))));
    known = false;
    if (zone) {
        icu::UnicodeString zid;
        zone->getID(zid);
        std::string utf8;
        zid.toUTF8String(utf8);
        // The unknown zone counts as known only when it was asked for by name, and an id holding a
        // NUL never does.
        known = !(utf8 == kUnknownZone && id != kUnknownZone) &&
                id.find('\0') == std::string_view::npos;
    }
    if (!known) zone.reset(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
    return std::shared_ptr<const icu::TimeZone>(zone.release());
}

std::string zoneIdText(const icu::TimeZone& zone) {
    icu::UnicodeString id;
    zone.getID(id);
    std::string utf8;
    id.toUTF8String(utf8);
    return utf8;
}

// Days are Gregorian all the way back, as the stored instant texts are: no
// switch to the Julian calendar in 1582.
void makeProleptic(icu::GregorianCalendar& calendar) {
    UErrorCode status = U_ZERO_ERROR;
    calendar.setGregorianChange(-std::numeric_limits<double>::max(), status);
}

int clampWeekRule(int value) {
    return value >= 1 && value <= 7 ? value : 1;
}

// Plain civil-date arithmetic on a UTC calendar, so no zone rule can bend it.
struct CivilDate {
    int year;
    // Counts from 1, while ICU's months count from 0, hence the -1 and +1 wherever the two meet.
    int month;
    int day;
};

std::unique_ptr<icu::Calendar> utcCalendar() {
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(),
                                                             icu::Locale::getRoot(), status);
    if (U_FAILURE(status)) return nullptr;
    makeProleptic(*calendar);
    calendar->setLenient(true);
    return calendar;
}

constexpr std::int64_t daysFromCivil(std::int64_t year, int month, std::int64_t day) {
    return CivilDay::daysFrom(year, month, day);
}

constexpr CivilDate civilFromDays(std::int64_t days) {
    const CivilDay civil = CivilDay::of(days);
    return CivilDate{static_cast<int>(civil.year), civil.month, civil.day};
}

std::optional<CivilDate> normalised(int year, int month, int day) {
    // Day overflow within the years a calendar meets is plain arithmetic on the proleptic
    // Gregorian calendar, which is what the lenient ICU calendar below computes too; building
    // that calendar costs a command far more than the dates it is asked for.
    constexpr int arithmeticYears = 1'000'000;
    if (month >= 1 && month <= 12 && year > -arithmeticYears && year < arithmeticYears) {
        // Counting from the first of the month lets the day run past either end: 32 January 2024
        // is that first day plus 31, so 1 February, and day 0 of March 2024 is 29 February.
        return civilFromDays(daysFromCivil(year, month, 1) + static_cast<std::int64_t>(day) - 1);
    }
    auto calendar = utcCalendar();
    if (!calendar) return std::nullopt;
    calendar->clear();
    calendar->set(year, month - 1, day);
    UErrorCode status = U_ZERO_ERROR;
    UDate time = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    calendar->setTime(time, status);
    CivilDate result{calendar->get(UCAL_EXTENDED_YEAR, status),
                     calendar->get(UCAL_MONTH, status) + 1, calendar->get(UCAL_DATE, status)};
    if (U_FAILURE(status)) return std::nullopt;
    return result;
}

// Instants and wall times this close to 1970 (about 126,000 years) are read with the
// arithmetic above and the zone's offsets; a calendar read in between asks the zone for the
// same offsets, and building one costs a short command more than all its dates.
constexpr std::int64_t kArithmeticMillis = 4'000'000'000'000'000;
constexpr std::int64_t kDayMillis = 86'400'000;

// Rounds down where C++ division rounds toward zero, so times before 1970 fall on the right day:
// -1 divided by a day's milliseconds is 0 in C++, but -1 here. The divisor must be positive.
std::int64_t floorDivided(std::int64_t value, std::int64_t by) {
    const std::int64_t quotient = value / by;
    return quotient * by > value ? quotient - 1 : quotient;
}

// The zone's offset at an instant, in milliseconds.
std::optional<std::int64_t> offsetAt(const icu::TimeZone& zone, std::int64_t utc) {
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // False marks the time as UTC, not wall time. The standard offset and the daylight saving come
    // back separately, and their sum is the offset in force.
    zone.getOffset(static_cast<double>(utc), false, raw, dst, status);
    if (U_FAILURE(status)) return std::nullopt;
    return std::int64_t{raw} + dst;
}

// The offset a wall time takes when it is skipped or repeated, read the one way or the other.
std::optional<std::int64_t> offsetFromWall(const icu::BasicTimeZone& zone, std::int64_t wall,
                                           UTimeZoneLocalOption choice) {
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // One choice serves for skipped and repeated times alike: former takes the offset before the
    // clock change, latter the one after it.
    zone.getOffsetFromLocal(static_cast<double>(wall), choice, choice, raw, dst, status);
    if (U_FAILURE(status)) return std::nullopt;
    return std::int64_t{raw} + dst;
}

CivilDateTime civilDateTime(std::int64_t local) {
    const std::int64_t days = floorDivided(local, kDayMillis);
    // Flooring keeps this within 0 to 86,399,999 even before 1970: a local value of -1 is day -1
    // with 86,399,999 left over, which reads as Wednesday 31 December 1969, 23:59:59.999.
    const std::int64_t inDay = local - days * kDayMillis;
    const CivilDate date = civilFromDays(days);
    CivilDateTime result;
    result.year = date.year;
    result.month = date.month;
    result.day = date.day;
    result.hour = static_cast<int>(inDay / 3'600'000);
    result.minute = static_cast<int>(inDay / 60'000 % 60);
    result.second = static_cast<int>(inDay / 1000 % 60);
    result.millisecond = static_cast<int>(inDay % 1000);
    // 1970-01-01 was a Thursday, 5 counting from Sunday as 1.
    result.weekday = static_cast<int>(days - floorDivided(days + 4, 7) * 7 + 4) + 1;
    return result;
}

}  // namespace

double toIcuDate(Instant instant) {
    return static_cast<double>(instant.time_since_epoch().count());
}

Instant fromIcuDate(double date) {
    // The limit lies below the largest 64-bit integer, about 9.22e18, because converting a double
    // that does not fit is undefined. NaN is tested first, since it would fail both comparisons.
    // Flooring takes -0.5 to -1, not to 0.
    constexpr double kLimit = 9.0e18;
    if (std::isnan(date)) return Instant{};
    if (date >= kLimit) return Instant{Milliseconds{std::numeric_limits<std::int64_t>::max()}};
    if (date <= -kLimit) return Instant{Milliseconds{std::numeric_limits<std::int64_t>::min()}};
    return Instant{Milliseconds{static_cast<std::int64_t>(std::floor(date))}};
}

Calendar::Calendar() : zoneId_("UTC") {
    zone_ = makeZone("UTC", known_);
}

Calendar::Calendar(std::string_view zoneId, int firstWeekday, int minimumDaysInFirstWeek)
    : firstWeekday_(clampWeekRule(firstWeekday)),
      minimumDays_(clampWeekRule(minimumDaysInFirstWeek)) {
    zone_ = makeZone(zoneId, known_);
    // The id is read back from ICU, so it can differ from the one given: it is "UTC" after an
    // unknown id. Equality compares this text.
    zoneId_ = zoneIdText(*zone_);
}

std::optional<Calendar> Calendar::make(std::string_view zoneId, int firstWeekday,
                                       int minimumDaysInFirstWeek) {
    Calendar calendar(zoneId, firstWeekday, minimumDaysInFirstWeek);
    if (!calendar.known_) return std::nullopt;
    return calendar;
}

Calendar Calendar::withZone(std::string_view zoneId) const {
    return Calendar(zoneId, firstWeekday_, minimumDays_);
}

Calendar Calendar::withFirstWeekday(int firstWeekday) const {
    Calendar copy = *this;
    copy.firstWeekday_ = clampWeekRule(firstWeekday);
    // The copy still shares the original's prototype, which may already hold a calendar with the
    // old first weekday. It needs a new one of its own, as changing the shared one would affect
    // the original.
    copy.prototype_ = std::make_shared<Prototype>();
    return copy;
}

std::unique_ptr<icu::TimeZone> Calendar::makeIcuZone() const {
    return std::unique_ptr<icu::TimeZone>(zone_->clone());
}

std::unique_ptr<icu::Calendar> Calendar::makeIcuCalendar() const {
    // Whichever copy gets here first builds the calendar, and call_once makes the others wait for
    // it. That copy's settings suit them all, because copies share a prototype only while their
    // zone and week rules are the same. Callers get a clone, since setting a time on the prototype
    // would change it for everyone.
    std::call_once(prototype_->once, [this] { prototype_->calendar = buildIcuCalendar(); });
    return std::unique_ptr<icu::Calendar>(prototype_->calendar->clone());
}

std::unique_ptr<icu::Calendar> Calendar::buildIcuCalendar() const {
    UErrorCode status = U_ZERO_ERROR;
    auto calendar =
        std::make_unique<icu::GregorianCalendar>(zone_->clone(), icu::Locale::getRoot(), status);
    if (U_FAILURE(status)) {
        // Only an allocation failure gets here; a calendar without week rules
        // is still better than none.
        status = U_ZERO_ERROR;
        calendar = std::make_unique<icu::GregorianCalendar>(status);
        calendar->adoptTimeZone(zone_->clone());
    }
    makeProleptic(*calendar);
    calendar->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(firstWeekday_));
    calendar->setMinimalDaysInFirstWeek(static_cast<uint8_t>(minimumDays_));
    // The next-valid option below takes effect only in a lenient calendar. With it, 02:30 on a day
    // whose clocks jump from 02:00 to 03:00 becomes 03:00.
    calendar->setLenient(true);
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    return calendar;
}

int Calendar::offsetSeconds(Instant instant) const {
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone_->getOffset(toIcuDate(instant), false, raw, dst, status);
    if (U_FAILURE(status)) return 0;
    return (raw + dst) / 1000;
}

std::optional<CivilDateTime> Calendar::wallFields(std::int64_t wallMillis) {
    if (wallMillis <= -kArithmeticMillis || wallMillis >= kArithmeticMillis) return std::nullopt;
    return civilDateTime(wallMillis);
}

CivilDateTime Calendar::fields(Instant instant) const {
    const std::int64_t at = instant.time_since_epoch().count();
    if (at > -kArithmeticMillis && at < kArithmeticMillis) {
        if (const std::optional<std::int64_t> offset = offsetAt(*zone_, at)) {
            return civilDateTime(at + *offset);
        }
    }
    auto calendar = makeIcuCalendar();
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toIcuDate(instant), status);
    CivilDateTime result;
    result.year = calendar->get(UCAL_EXTENDED_YEAR, status);
    result.month = calendar->get(UCAL_MONTH, status) + 1;
    result.day = calendar->get(UCAL_DATE, status);
    result.hour = calendar->get(UCAL_HOUR_OF_DAY, status);
    result.minute = calendar->get(UCAL_MINUTE, status);
    result.second = calendar->get(UCAL_SECOND, status);
    result.millisecond = calendar->get(UCAL_MILLISECOND, status);
    result.weekday = calendar->get(UCAL_DAY_OF_WEEK, status);
    // One check covers all the reads above, because ICU leaves a failed status in place. A failure
    // gives the default fields, midnight on 1 January 1970.
    if (U_FAILURE(status)) return CivilDateTime{};
    return result;
}

std::optional<Instant> Calendar::instant(int year, int month, int day, int hour, int minute,
                                         int second) const {
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59) {
        return std::nullopt;
    }
    auto date = normalised(year, month, day);
    // A day the month does not have comes back as another date, 30 February 2023 as 2 March, and
    // is refused here instead of rolling over.
    if (!date || date->year != year || date->month != month || date->day != day) {
        return std::nullopt;
    }
    // A wall time that is neither skipped nor repeated is the one instant the zone's offset
    // there takes it to; the calendar below settles the others.
    const auto* rules = dynamic_cast<const icu::BasicTimeZone*>(zone_.get());
    // Within these years the wall time stays below 2^53 milliseconds, so it survives the
    // conversion to double exactly.
    if (rules != nullptr && year > -100'000 && year < 100'000) {
        const std::int64_t wall = daysFromCivil(year, month, day) * kDayMillis +
                                  ((std::int64_t{hour} * 60 + minute) * 60 + second) * 1000;
        const std::optional<std::int64_t> former =
            offsetFromWall(*rules, wall, UCAL_TZ_LOCAL_FORMER);
        const std::optional<std::int64_t> latter =
            offsetFromWall(*rules, wall, UCAL_TZ_LOCAL_LATTER);
        // Equal offsets mean that no clock change touches this wall time, and the last test
        // confirms that the offset is in force at the resulting instant. In New York, 02:30 on the
        // night clocks go forward reads as -5 hours one way and -4 the other, so it goes on to the
        // calendar.
        if (former && latter && *former == *latter && offsetAt(*zone_, wall - *former) == former) {
            return Instant{Milliseconds{wall - *former}};
        }
    }
    auto calendar = makeIcuCalendar();
    // Without this, the fields not set below, such as the milliseconds, would keep the values the
    // clone brought along.
    calendar->clear();
    calendar->set(UCAL_EXTENDED_YEAR, year);
    calendar->set(UCAL_MONTH, month - 1);
    calendar->set(UCAL_DATE, day);
    calendar->set(UCAL_HOUR_OF_DAY, hour);
    calendar->set(UCAL_MINUTE, minute);
    calendar->set(UCAL_SECOND, second);
    UErrorCode status = U_ZERO_ERROR;
    UDate time = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromIcuDate(time);
}

Instant Calendar::startOfDay(Instant instant) const {
    CivilDateTime f = fields(instant);
    return this->instant(f.year, f.month, f.day).value_or(instant);
}

Instant Calendar::startOfNextDay(Instant instant) const {
    CivilDateTime f = fields(instant);
    auto next = normalised(f.year, f.month, f.day + 1);
    if (!next) return instant;
    auto start = this->instant(next->year, next->month, next->day);
    // A result equal to the argument means that no later start was found, so code stepping from
    // day to day must not count on progress.
    return start && *start > instant ? *start : instant;
}

Instant Calendar::startOfWeek(Instant instant) const {
    CivilDateTime f = fields(instant);
    // The number of days since the week began: with weeks starting on Monday (2), a Wednesday (4)
    // goes back 2 and a Sunday (1) goes back 6. The day may then fall below 1, which `normalised`
    // resolves: from 1 May 2024, a Wednesday, day -1 becomes 29 April.
    int back = (f.weekday - firstWeekday_ + 7) % 7;
    auto first = normalised(f.year, f.month, f.day - back);
    if (!first) return startOfDay(instant);
    return this->instant(first->year, first->month, first->day).value_or(startOfDay(instant));
}

Instant Calendar::startOfMonth(Instant instant) const {
    CivilDateTime f = fields(instant);
    return this->instant(f.year, f.month, 1).value_or(instant);
}

Instant Calendar::startOfNextMonth(Instant instant) const {
    CivilDateTime f = fields(instant);
    // December is carried into the next year by hand, because `instant` refuses month 13.
    int year = f.month == 12 ? f.year + 1 : f.year;
    int month = f.month == 12 ? 1 : f.month + 1;
    auto start = this->instant(year, month, 1);
    return start && *start > instant ? *start : instant;
}

Instant Calendar::startOfYear(Instant instant) const {
    CivilDateTime f = fields(instant);
    return this->instant(f.year, 1, 1).value_or(instant);
}

Instant Calendar::addingDays(Instant instant, int days) const {
    auto calendar = makeIcuCalendar();
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toIcuDate(instant), status);
    // This moves the date and keeps the wall time, so a step across a clock change is not 24 hours
    // long.
    calendar->add(UCAL_DATE, days, status);
    UDate time = calendar->getTime(status);
    if (U_FAILURE(status)) return instant;
    return fromIcuDate(time);
}

Instant Calendar::addingMonths(Instant instant, int months) const {
    auto calendar = makeIcuCalendar();
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toIcuDate(instant), status);
    // Clamping makes repeated steps differ from one long step: 31 January 2024 plus two months is
    // 31 March, but adding one month twice passes through 29 February and ends on 29 March.
    calendar->add(UCAL_MONTH, months, status);
    UDate time = calendar->getTime(status);
    if (U_FAILURE(status)) return instant;
    return fromIcuDate(time);
}

}  // namespace quib
