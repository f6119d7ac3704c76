/*
 * Checks the texts a version is shown as, both when read from an info dictionary with gaps and
 * when built from the release constants.
 */
#include "settings/AppVersion.hpp"

#include <gtest/gtest.h>

namespace quib {
namespace {

TEST(AppVersion, ReadsTextsFromTheInfoDictionary) {
    struct Case {
        std::map<std::string, std::any> info;
        std::string numbers;
    };
    // An empty short version counts as missing and reads "dev". The build appears only if it is a
    // string, so the integer 87 is dropped and "1.4.2" stands alone.
    const Case cases[] = {
        {{}, "dev"},
        {{{"CFBundleShortVersionString", std::string("")}, {"CFBundleVersion", std::string("7")}},
         "dev (7)"},
        {{{"CFBundleShortVersionString", std::string("1.4.2")}, {"CFBundleVersion", 87}}, "1.4.2"},
        {{{"CFBundleShortVersionString", std::string("1.4.2")},
          {"CFBundleVersion", std::string("87")}},
         "1.4.2 (87)"},
    };
    for (const auto& c : cases) EXPECT_EQ(AppVersion::fromInfo(c.info).numbers(), c.numbers);
}

TEST(AppVersion, ReleaseConstantsAndTexts) {
    AppVersion release{AppVersion::current, std::to_string(AppVersion::currentBuild)};
    EXPECT_EQ(release.numbers(), "1.0.0 (104)");
    EXPECT_EQ(release.sidebarText(), "Quib 1.0.0 (104)");
    EXPECT_EQ(release.aboutText(), "Version 1.0.0 (104)");
    // The same version without a build is a different value.
    EXPECT_NE(release, (AppVersion{AppVersion::current, std::nullopt}));
}

}  // namespace
}  // namespace quib
