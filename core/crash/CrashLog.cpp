/*
 * Reads a crash log into two JSON objects and answers questions about them. contentsOf() checks
 * and reads the file, then hands the bytes to fromData(), which splits them at the first line
 * break, parses both parts and accepts only the expected bug type with a well-formed incident id.
 * The accessors look up their key through the small helpers at the top, so a missing member and
 * one of the wrong type end alike. Time stamps go through date(), which gives seconds in UTC plus
 * nanoseconds, and utcText() prints such a time.
 */
#include "crash/CrashLog.hpp"

#include "support/CivilDay.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>

namespace quib {

namespace {

// The result points into `object` and is good only while that object lives unchanged. Null means a
// missing key or a value that is no object.
const Json* memberOf(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const std::string* textMember(const Json& object, std::string_view key) {
    const Json* value = memberOf(object, key);
    return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

// Treats an empty text like a missing one. Callers for which the two differ use textMember()
// instead.
std::optional<std::string> nonEmptyText(const Json& object, std::string_view key) {
    const std::string* text = textMember(object, key);
    if (!text || text->empty()) return std::nullopt;
    return *text;
}

// An integer, or a real that holds a whole number an int64 can carry.
std::optional<std::int64_t> wholeNumber(const Json& value) {
    // Has to come before the signed case: is_number_integer() holds for unsigned values too, and
    // one above the int64 maximum would come out wrong there.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (!std::isfinite(number) || std::trunc(number) != number) return std::nullopt;
        // Both literals are exact doubles, -2^63 and 2^63. The lower one fits an int64 and is
        // allowed; the upper one is one past the maximum, so equality is refused.
        if (number < -9.2233720368547758e18 || number >= 9.2233720368547758e18) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

// A stamp that does not parse counts as absent, which is what lets time() fall back from the
// capture time to the header's.
std::optional<CrashTime> stampMember(const Json& object, std::string_view key) {
    const std::string* text = textMember(object, key);
    if (!text) return std::nullopt;
    return CrashLog::date(*text);
}

bool isLeapYear(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` must be 1 to 12, as it indexes the table directly; date() tests that range first.
int daysInMonth(std::int64_t year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The decimal value of `count` digits at `at`, or -1 when any is not an ASCII digit.
int digitsAt(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!isDigit(text[i])) return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Reads at most `limit` bytes of an open file.
std::optional<std::string> readAtMost(int fd, std::size_t limit) {
    std::string data;
    // Reads start at 64 KiB and double up to 1 MiB, so small files take little memory and large
    // ones few calls. No read asks for more than what is left of `limit`.
    std::size_t chunk = 64 * 1024;
    while (data.size() < limit) {
        const std::size_t want = std::min(chunk, limit - data.size());
        const std::size_t had = data.size();
        data.resize(had + want);
        const ssize_t got = ::read(fd, data.data() + had, want);
        if (got < 0) {
            // Drops the room made for bytes that never came, so a retry after an interrupting
            // signal continues at the right place.
            data.resize(had);
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        // A read may return fewer bytes than asked for; only a count of zero means the end of the
        // file.
        data.resize(had + static_cast<std::size_t>(got));
        if (got == 0) break;
        chunk = std::min<std::size_t>(chunk * 2, 1 << 20);
    }
    return data;
}

}  // namespace

bool CrashLog::isAppName(std::string_view name) {
    return std::find(appNames.begin(), appNames.end(), name) != appNames.end();
}

std::optional<CrashLog> CrashLog::contentsOf(const std::filesystem::path& url) {
    struct stat entry {};
    // lstat describes a link itself and not its target, so a link fails the regular-file test
    // below.
    if (::lstat(url.c_str(), &entry) != 0) return std::nullopt;
    if (!S_ISREG(entry.st_mode)) return std::nullopt;
    if (entry.st_size < 0 || std::uint64_t(entry.st_size) > mostBytes) return std::nullopt;
    // The entry may be swapped between the look and the open: the open follows no link and
    // never waits, and what it opened must be the regular file just looked at.
    const int fd = ::open(url.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat opened {};
    std::optional<std::string> data;
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_dev == entry.st_dev &&
        opened.st_ino == entry.st_ino) {
        // One byte past the limit tells a file that grew since the look from one that did not.
        data = readAtMost(fd, mostBytes + 1);
    }
    ::close(fd);
    if (!data) return std::nullopt;
    return fromData(*data, url);
}

std::optional<CrashLog> CrashLog::fromData(std::string_view data, std::filesystem::path url) {
    // This is where a file that grew past the limit while being read is turned away, thanks to the
    // one extra byte contentsOf() asks for.
    if (data.size() > mostBytes) return std::nullopt;
    const auto lineEnd = data.find('\n');
    if (lineEnd == std::string_view::npos) return std::nullopt;
    // Only the first line break matters; the body may run over many lines.
    const std::string_view rest = data.substr(lineEnd + 1);
    if (rest.empty()) return std::nullopt;
    CrashLog log;
    try {
        log.header = parseJson(data.substr(0, lineEnd));
        if (!log.header.is_object()) return std::nullopt;
        log.body = parseJson(rest);
        if (!log.body.is_object()) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    log.url = std::move(url);
    // bugType() gives text for either form, so a header holding "309", 309 or 309.0 passes.
    if (log.bugType() != crashBugType) return std::nullopt;
    const std::string* incident = textMember(log.header, "incident_id");
    // Checked here so that incident() of an accepted log is a full id, fit to be a key.
    if (!incident || !isUuidText(*incident)) return std::nullopt;
    return log;
}

std::optional<std::string> CrashLog::bugType() const {
    const Json* value = memberOf(header, "bug_type");
    if (!value) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    if (const auto number = wholeNumber(*value)) return std::to_string(*number);
    return std::nullopt;
}

// Ids that differ only in letter case come out equal, which CrashLogs relies on to find
// duplicates.
std::string CrashLog::incident() const {
    const std::string* text = textMember(header, "incident_id");
    if (!text) return {};
    std::string upper = *text;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

std::string CrashLog::appName() const {
    const std::string* text = textMember(header, "app_name");
    return text ? *text : std::string();
}

// An empty text is passed on as present, unlike in version() and build().
std::optional<std::string> CrashLog::bundleID() const {
    const std::string* text = textMember(header, "bundleID");
    if (!text) return std::nullopt;
    return *text;
}

std::optional<std::string> CrashLog::version() const {
    return nonEmptyText(header, "app_version");
}

std::optional<std::string> CrashLog::build() const {
    return nonEmptyText(header, "build_version");
}

std::optional<CrashTime> CrashLog::timestamp() const {
    return stampMember(header, "timestamp");
}

std::optional<std::string> CrashLog::osVersion() const {
    auto text = nonEmptyText(header, "os_version");
    // "macOS 14.5 (23F79)" becomes "14.5 (23F79)"; a text without the prefix is left as it is.
    if (text && text->starts_with("macOS ")) text->erase(0, 6);
    return text;
}

std::optional<std::int64_t> CrashLog::pid() const {
    const Json* value = memberOf(body, "pid");
    if (!value) return std::nullopt;
    return wholeNumber(*value);
}

std::optional<CrashTime> CrashLog::procLaunch() const {
    return stampMember(body, "procLaunch");
}

std::optional<CrashTime> CrashLog::captureTime() const {
    return stampMember(body, "captureTime");
}

std::optional<std::string> CrashLog::model() const {
    return nonEmptyText(body, "modelCode");
}

// The type is required and the signal is added when there is one, as in "EXC_BAD_ACCESS
// (SIGSEGV)".
std::optional<std::string> CrashLog::exception() const {
    const Json* value = memberOf(body, "exception");
    if (!value || !value->is_object()) return std::nullopt;
    auto type = nonEmptyText(*value, "type");
    if (!type) return std::nullopt;
    if (const auto signal = nonEmptyText(*value, "signal")) *type += " (" + *signal + ")";
    return type;
}

std::optional<CrashTime> CrashLog::time() const {
    if (auto captured = captureTime()) return captured;
    return timestamp();
}

// "2024-03-01 12:30:45.25 +0130" gives 11:00:45 UTC on that day with 250,000,000 nanoseconds. The
// shape of the text is tested before the ranges of its numbers.
std::optional<CrashTime> CrashLog::date(std::string_view text) {
    // yyyy-MM-dd HH:mm:ss: fixed places up to the seconds.
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    const int hour = digitsAt(text, 11, 2);
    const int minute = digitsAt(text, 14, 2);
    const int second = digitsAt(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) {
        return std::nullopt;
    }
    std::size_t at = 19;
    std::int32_t nanoseconds = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        std::size_t digits = 0;
        // Stopping at a tenth digit is enough to see that there are too many, and the nine allowed
        // always fit an int32.
        while (at < text.size() && isDigit(text[at]) && digits < 10) {
            ++at;
            ++digits;
        }
        if (digits < 1 || digits > 9) return std::nullopt;
        std::int32_t value = 0;
        for (std::size_t i = at - digits; i < at; ++i) value = value * 10 + (text[i] - '0');
        // Pads the fraction to nine places: "25" is read as 25 and multiplied by ten seven times,
        // giving 250,000,000.
        for (std::size_t i = digits; i < 9; ++i) value *= 10;
        nanoseconds = value;
    }
    // " ±hhmm" and nothing after it.
    if (text.size() != at + 6 || text[at] != ' ' || (text[at + 1] != '+' && text[at + 1] != '-')) {
        return std::nullopt;
    }
    // The length test above means exactly four characters are left here, two for each number.
    const int offsetHours = digitsAt(text, at + 2, 2);
    const int offsetMinutes = digitsAt(text, at + 4, 2);
    if (offsetHours < 0 || offsetMinutes < 0) return std::nullopt;
    // The sign covers hours and minutes together: "-0330" is -12,600 seconds, not -3 hours plus 30
    // minutes.
    const int offset = (text[at + 1] == '-' ? -1 : 1) * (offsetHours * 3600 + offsetMinutes * 60);
    if (offset > 18 * 3600 || offset < -18 * 3600) return std::nullopt;
    // The month range comes before daysInMonth() in the chain, so a month of 0 or 13 never reaches
    // its table. A second of 60 is refused.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59) {
        return std::nullopt;
    }
    // The text holds local time, so the offset is taken away to reach UTC: a zone ahead of UTC
    // gives an earlier instant.
    const std::int64_t local =
        CivilDay::daysFrom(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return CrashTime{local - offset, nanoseconds};
}

std::string CrashLog::utcText(CrashTime time) {
    std::int64_t days = time.seconds / 86400;
    std::int64_t secondOfDay = time.seconds % 86400;
    // Division cuts toward zero, so times before the epoch leave a negative remainder. For -1
    // second, day 0 with -1 becomes day -1 with 86,399, which prints as 23:59:59.
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    const CivilDay date = CivilDay::of(days);
    // 123,456,789 nanoseconds round to 1235. 999,960,000 would round to 10,000, a fifth digit, so
    // it is held at 9999.
    const std::int64_t fraction =
        std::min<std::int64_t>((std::int64_t(time.nanoseconds) + 50'000) / 100'000, 9999);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02lld:%02lld:%02lld.%04lld +0000",
                  static_cast<long long>(date.year), date.month, date.day,
                  static_cast<long long>(secondOfDay / 3600),
                  static_cast<long long>(secondOfDay / 60 % 60),
                  static_cast<long long>(secondOfDay % 60), static_cast<long long>(fraction));
    return text;
}

// The length is fixed first, so the four hyphen positions and the 32 digits between them can be
// checked in one pass.
bool CrashLog::isUuidText(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !isHexDigit(text[i])) return false;
    }
    return true;
}

}  // namespace quib
