#include "platform/UserLocale.hpp"

#include <string_view>

namespace quib {

std::string userLocaleId(const Environment& environment) {
    std::string_view chosen;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (auto found = environment.find(name);
            found != environment.end() && !found->second.empty()) {
            chosen = found->second;
            break;
        }
    }
    // The codeset and the modifier are no part of the locale's name.
    chosen = chosen.substr(0, chosen.find_first_of(".@"));
    if (chosen.empty() || chosen == "C" || chosen == "POSIX") return "en_US_POSIX";
    std::string id(chosen);
    for (char& c : id) {
        if (c == '-') c = '_';
    }
    return id;
}

}  // namespace quib
