#include "export/ReportWallTexts.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

namespace quib {
namespace {

constexpr std::int64_t kDaySeconds = 86'400;

// "HH:MM:" for every minute of a day.
constexpr auto kMinuteTexts = [] {
    std::array<std::array<char, 6>, 1440> texts{};
    for (int minute = 0; minute < 1440; ++minute) {
        const int hour = minute / 60;
        const int rest = minute % 60;
        texts[static_cast<std::size_t>(minute)] = {
            static_cast<char>('0' + hour / 10), static_cast<char>('0' + hour % 10), ':',
            static_cast<char>('0' + rest / 10), static_cast<char>('0' + rest % 10), ':'};
    }
    return texts;
}();

// "SS" for every second of a minute.
constexpr auto kSecondTexts = [] {
    std::array<std::array<char, 2>, 60> texts{};
    for (int second = 0; second < 60; ++second) {
        texts[static_cast<std::size_t>(second)] = {static_cast<char>('0' + second / 10),
                                                   static_cast<char>('0' + second % 10)};
    }
    return texts;
}();

std::int64_t wholeSeconds(Instant instant) {
    return std::chrono::floor<std::chrono::seconds>(instant).time_since_epoch().count();
}

}  // namespace

void ReportWallTexts::writeClock(std::uint64_t second) {
    const std::uint64_t minute = second / 60;
    std::memcpy(time_, kMinuteTexts[minute].data(), 6);
    std::memcpy(time_ + 6, kSecondTexts[second - minute * 60].data(), 2);
}

void ReportWallTexts::startSpan(Instant instant) {
    const std::int64_t offset = clock_.offsetSeconds(instant);
    const std::int64_t local = wholeSeconds(instant) + offset;
    std::int64_t day = local / kDaySeconds;
    std::int64_t second = local % kDaySeconds;
    if (second < 0) {
        second += kDaySeconds;
        --day;
    }
    if (!hasDay_ || day != day_) {
        date_ = wallDateText(instant, static_cast<int>(offset));
        day_ = day;
        hasDay_ = true;
    }
    writeClock(static_cast<std::uint64_t>(second));
    std::int64_t from = 0;
    std::int64_t to = 0;
    if (clock_.stretchOf(instant, from, to)) {
        // The day's own bounds, with the offset of the instant, cut to the stretch it holds
        // (kept only near enough to 1970 that these sums stay small).
        dayStart_ = (day * kDaySeconds - offset) * 1000;
        from_ = std::max(from, dayStart_);
        to_ = std::min(to, dayStart_ + kDaySeconds * 1000);
    } else {
        // Nothing is kept: the next instant is read alone too.
        from_ = 0;
        to_ = 0;
    }
}

void ReportWallTexts::read(Instant instant) {
    const std::int64_t at = instant.time_since_epoch().count();
    if (!hasDay_ || at < from_ || at >= to_) [[unlikely]] {
        startSpan(instant);
        return;
    }
    // The day's start is a whole second: the instant's whole seconds since it are its own.
    writeClock(static_cast<std::uint64_t>(at - dayStart_) / 1000);
}

std::string ReportWallTexts::dateTime() const {
    std::string text;
    text.reserve(date_.size() + 1 + sizeof time_);
    text += date_;
    text += 'T';
    text.append(time_, sizeof time_);
    return text;
}

}  // namespace quib
