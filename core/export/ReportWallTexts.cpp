#include "export/ReportWallTexts.hpp"

#include <chrono>

namespace quib {

void ReportWallTexts::read(Instant instant) {
    const int offset = clock_.offsetSeconds(instant);
    const std::int64_t local =
        std::chrono::floor<std::chrono::seconds>(instant).time_since_epoch().count() + offset;
    std::int64_t day = local / 86'400;
    std::int64_t second = local % 86'400;
    if (second < 0) {
        second += 86'400;
        --day;
    }
    if (!hasDay_ || day != day_) {
        date_ = wallDateText(instant, offset);
        day_ = day;
        hasDay_ = true;
    }
    const auto two = [](char* at, std::int64_t value) {
        at[0] = static_cast<char>('0' + value / 10);
        at[1] = static_cast<char>('0' + value % 10);
    };
    two(time_, second / 3600);
    time_[2] = ':';
    two(time_ + 3, second / 60 % 60);
    time_[5] = ':';
    two(time_ + 6, second % 60);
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
