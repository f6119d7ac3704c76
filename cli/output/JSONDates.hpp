#pragma once
// The dates of many records written in one zone, each as jsonDate writes it: the zone's
// offset is read once for each stretch between two of its transitions, and the text is
// made with plain arithmetic.
#include <cstdint>
#include <string>
#include <string_view>

#include "model/WallClock.hpp"
#include "support/Instant.hpp"

namespace quib::cli {

class JSONDates {
public:
    explicit JSONDates(std::string_view zoneId);

    std::string text(Instant instant);
    // The same text, kept until the next call; made without a string of its own.
    std::string_view view(Instant instant);

private:
    // Lays out the date part of the wall day that holds `local` (seconds, shown with
    // `offset`); false with the whole text in fallback_ when the day has no plain form.
    bool makeDay(Instant instant, std::int64_t local, int offset);

    // The text last made: its date part stays while the wall day and the offset do.
    char buffer_[25] = {};
    bool hasDay_ = false;
    std::int64_t dayStart_ = 0;  // the wall day's first second
    int offset_ = 0;
    std::string fallback_;
    std::string zoneId_;
    WallClock clock_;
};

}  // namespace quib::cli
