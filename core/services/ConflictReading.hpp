#pragma once
// The context every text about questions is worded in: the calendar days are cut in, the
// user's level words, the moment the wording is made for, the locale of its dates and money,
// and the pattern of its times of day. The command line gives "HH:mm"; the app none, so its
// times follow the locale's short time style.
#include <optional>
#include <string>

#include "model/Calendar.hpp"
#include "settings/LevelNames.hpp"
#include "support/Instant.hpp"

namespace quib {

struct ConflictReading {
    Calendar calendar;
    LevelNames levelNames;
    Instant now{};
    std::string locale;  // an ICU locale id, such as "en_US"
    std::optional<std::string> timePattern{};
};

}  // namespace quib
