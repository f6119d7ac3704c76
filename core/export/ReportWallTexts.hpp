#pragma once
// The wall date and clock texts of a document's rows, read for many instants in a row: the
// zone's offset is looked up once per day (and per stretch between its transitions), a
// day's date text is made once per day, and the clock's digits come from tables. Every
// text is the one wallDateText, wallTimeText and wallDateTimeText give.
#include <cstdint>
#include <string>
#include <string_view>

#include "model/Calendar.hpp"
#include "model/WallClock.hpp"
#include "support/Instant.hpp"

namespace quib {

class ReportWallTexts {
public:
    explicit ReportWallTexts(const Calendar& calendar) : clock_(calendar) {}

    // Reads the instant; the texts below last until the next read.
    void read(Instant instant);
    // "2024-03-31".
    const std::string& date() const { return date_; }
    // "23:05:09".
    std::string_view time() const { return std::string_view(time_, sizeof time_); }
    // "2024-03-31T23:05:09".
    std::string dateTime() const;

private:
    // Reads an instant outside the span kept: its day, its offset and where both hold.
    void startSpan(Instant instant);
    // The clock's text of the second of a day.
    void writeClock(std::uint64_t second);

    WallClock clock_;
    bool hasDay_ = false;
    std::int64_t day_ = 0;
    // Instants in [from_, to_) (milliseconds since 1970) fall on day_ with one offset, whose
    // wall midnight is dayStart_.
    std::int64_t from_ = 0;
    std::int64_t to_ = 0;
    std::int64_t dayStart_ = 0;
    std::string date_;
    char time_[8] = {};
};

}  // namespace quib
