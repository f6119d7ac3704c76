// The locale of a run's environment, read in the order and with the fallbacks ICU uses.
#include <gtest/gtest.h>

#include "platform/UserLocale.hpp"

namespace quib {
namespace {

TEST(UserLocaleTest, TheFirstSetVariableDecidesAndCOrNoneIsPosix) {
    struct Case {
        Environment environment;
        std::string id;
    };
    const std::vector<Case> cases = {
        {{}, "en_US_POSIX"},
        {{{"LANG", "C"}}, "en_US_POSIX"},
        {{{"LANG", "POSIX"}}, "en_US_POSIX"},
        {{{"LANG", "C.UTF-8"}}, "en_US_POSIX"},
        {{{"LANG", "de_DE.UTF-8"}}, "de_DE"},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR"}}, "fr_FR"},
        {{{"LANG", "de_DE"}, {"LC_MESSAGES", "fr_FR"}, {"LC_ALL", "ja_JP.eucJP"}}, "ja_JP"},
        {{{"LANG", "de_DE"}, {"LC_ALL", ""}}, "de_DE"},
        {{{"LANG", "sr_RS.UTF-8@latin"}}, "sr_RS"},
    };
    for (const Case& c : cases) EXPECT_EQ(userLocaleId(c.environment), c.id);
}

}  // namespace
}  // namespace quib
