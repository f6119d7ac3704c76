#pragma once
// The user's locale as the run's environment gives it, read the way ICU reads the
// process's own: LC_ALL, then LC_MESSAGES, then LANG; the first one set and not empty
// decides. "C", "POSIX" or nothing set give "en_US_POSIX".
#include <string>

#include "platform/Environment.hpp"

namespace quib {

// An ICU locale id: "de_DE" for "de_DE.UTF-8", "sr_RS" for "sr_RS.UTF-8@latin".
std::string userLocaleId(const Environment& environment);

}  // namespace quib
