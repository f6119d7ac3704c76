/*
 * Checks what a context works out from a report, and how it names its time zone. fromReport picks
 * the area with most time and notes whether one area is held, taking its answers from the company
 * id when there is no report.
 */
#include <gtest/gtest.h>

#include "ExportFixture.hpp"
#include "export/ExportContext.hpp"

namespace quib {
namespace {

using namespace exporttest;

TEST(ExportContext, AreaWithMostTimeTakesTheFirstOfEqualsAndNeverAnAgent) {
    const Company north = company("North"), south = company("South"), bot = company("Bot", true);
    const Project pn = project(north, "Site"), ps = project(south, "App"), pb = project(bot, "Run");
    // North and South tie at 3600 seconds and Bot leads with 9000. Bot is an agent and drops out,
    // and North wins the tie because it comes first.
    const Report tie = report({north, south, bot}, {pn, ps, pb},
                              {entry(north, pn, at(2024, 5, 2, 9), 3600),
                               entry(south, ps, at(2024, 5, 3, 9), 3600),
                               entry(bot, pb, at(2024, 5, 4, 9), 9000)});
    auto context = ExportContext::fromReport(tie, may(), std::nullopt, true, {}, {}, london(),
                                             at(2024, 6, 10));
    EXPECT_EQ(context.areaWithMostTime, north.id);
    EXPECT_FALSE(context.holdsOneArea);

    const Report onlyBot = report({bot}, {pb}, {entry(bot, pb, at(2024, 5, 4, 9), 9000)});
    EXPECT_EQ(ExportContext::areaWithMostTimeOf(onlyBot), std::nullopt);

    // The own-time report alone decides, even when it has no answer.
    auto withOwn = ExportContext::fromReport(tie, may(), std::nullopt, true, {}, {}, london(),
                                             at(2024, 6, 10), onlyBot);
    EXPECT_EQ(withOwn.areaWithMostTime, std::nullopt);

    // With no report to look into, the company id alone makes the context hold one area, and no
    // agent time is counted.
    auto noReport = ExportContext::fromReport(std::nullopt, may(), north.id, true, {}, {},
                                              london(), at(2024, 6, 10));
    EXPECT_TRUE(noReport.holdsOneArea);
    EXPECT_FALSE(noReport.countsAgentTime);
}

TEST(ExportContext, ZoneNameWordsEverySpellingOfUTC) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Etc/GMT", "UTC"}, {"Zulu", "UTC"}, {"Etc/UTC", "UTC"},
        {"America/New_York", "America/New_York"}, {"Europe/Berlin", "Europe/Berlin"}};
    for (const auto& [zone, name] : cases) {
        ExportContext c = context({});
        // Only the calendar is replaced and timeZone stays unset, so the name has to come from the
        // calendar's zone.
        c.calendar = Calendar(zone);
        EXPECT_EQ(c.timeZoneName(), name) << zone;
    }
    ExportContext set = context({});
    // A zone set on the context is returned instead of the calendar's, and it counts when contexts
    // are compared.
    set.timeZone = "";
    EXPECT_EQ(set.timeZoneName(), "");
    EXPECT_NE(set, context({}));
}

}  // namespace
}  // namespace quib
