#pragma once
// The dates of many records written in one zone, each as jsonDate writes it: the zone's
// offset is read once for each stretch between two of its transitions, and the text is
// made with plain arithmetic.
#include <string>
#include <string_view>

#include "model/WallClock.hpp"
#include "support/Instant.hpp"

namespace quib::cli {

class JSONDates {
public:
    explicit JSONDates(std::string_view zoneId);

    std::string text(Instant instant);

private:
    std::string zoneId_;
    WallClock clock_;
};

}  // namespace quib::cli
