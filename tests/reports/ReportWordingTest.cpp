/*
 * Pins the exact sentences a report shows for a missing to-do, for copied entries and before a
 * deletion. The tests compare whole strings, so a changed separator, dash or rounding rule fails
 * them. The deletion tests share one fixed now, which serves as the end of an entry that has none.
 */
#include "reports/ReportWording.hpp"

#include <gtest/gtest.h>

#include "ReportValues.hpp"
#include "reports/ExistingAgentCopy.hpp"
#include "reports/ReportEntry.hpp"

namespace quib {
namespace {

using testing::at;

TEST(ReportWording, NoToDoTextInTheUsersWord) {
    LevelNames names;
    EXPECT_EQ(ReportWording::noToDoText(names), "No To-do");
    names.preset = LevelNames::Preset::creator;
    EXPECT_EQ(ReportWording::noToDoText(names), "No Task");
    names.preset = LevelNames::Preset::personal;
    EXPECT_EQ(ReportWording::noToDoText(names), "No Task");
    // A custom name counts only after trimming: two blank strings fall back to To-do, while "
    // Chore " loses its spaces before it joins the sentence.
    names.preset = LevelNames::Preset::custom;
    names.custom[LevelNames::Level::todo] = {"  ", " "};
    EXPECT_EQ(ReportWording::noToDoText(names), "No To-do");
    names.custom[LevelNames::Level::todo] = {" Chore ", "Chores"};
    EXPECT_EQ(ReportWording::noToDoText(names), "No Chore");
}

TEST(ReportWording, CopiedToEachPlaceOnce) {
    auto copy = [](const char* company, const char* project) {
        ExistingAgentCopy c;
        c.companyName = company;
        c.projectName = project;
        return c;
    };
    // No copies give no text at all, not an empty string. The repeated Acme / Site is named once,
    // at its first position.
    EXPECT_EQ(ReportWording::copiedToText({}), std::nullopt);
    EXPECT_EQ(ReportWording::copiedToText(
                  {copy("Acme", "Site"), copy("Acme", "App"), copy("Acme", "Site")}),
              "Copied to Acme / Site, Acme / App");
}

class DeleteMessage : public ::testing::Test {
protected:
    const Instant now = at("2024-03-06 12:00:00.000");

    ReportEntry entry(const char* start, std::optional<const char*> end,
                      std::optional<std::string> title = std::nullopt) const {
        ReportEntry e;
        e.companyName = "Acme";
        e.projectName = "Site";
        e.startedAt = at(start);
        if (end) e.endedAt = at(*end);
        e.planItemTitle = std::move(title);
        return e;
    }
};

TEST_F(DeleteMessage, OneEntryNamesItsPlaceAndLength) {
    // Hours run past a day instead of rolling over: 09:00:00 to 12:05:09.900 on the next day reads
    // 27:05:09, with the .900 dropped.
    EXPECT_EQ(ReportWording::deleteMessage(
                  entry("2024-03-05 09:00:00.000", "2024-03-06 12:05:09.900"), now),
              "Acme · Site, 27:05:09. This cannot be undone.");
    // Without an end the length runs to now: 10:30 to 12:00 is 1:30:00.
    EXPECT_EQ(ReportWording::deleteMessage(
                  entry("2024-03-06 10:30:00.000", std::nullopt, "Fix the build"), now),
              "Fix the build — Acme · Site, 1:30:00. This cannot be undone.");
    // An end before the start counts nothing.
    EXPECT_EQ(ReportWording::deleteMessage(
                  entry("2024-03-06 10:30:00.000", "2024-03-06 10:00:00.000"), now),
              "Acme · Site, 0:00:00. This cannot be undone.");
}

TEST_F(DeleteMessage, SeveralEntriesAddTheirWholeSeconds) {
    // The fractions are chosen to show where they are dropped. The span is 1:29:59.9, yet the
    // total needs a full 1:30:00 from it, which is 10:30:00 less 09:00:00 with both ends cut to
    // whole seconds. Cutting the difference instead would give 2:14:59 in all.
    const auto a = entry("2024-03-05 09:00:00.600", "2024-03-05 10:30:00.500");
    const auto b = entry("2024-03-05 11:00:00.000", "2024-03-05 11:45:00.000");
    EXPECT_EQ(ReportWording::deleteMessage(std::vector<ReportEntry>{a, b}, now),
              "2 entries, 2:15:00 in all. This cannot be undone.");
    // A list of one uses the sentence for a single entry, so it names the place instead of
    // counting.
    EXPECT_EQ(ReportWording::deleteMessage(std::vector<ReportEntry>{a}, now),
              ReportWording::deleteMessage(a, now));
    EXPECT_EQ(ReportWording::deleteMessage(std::vector<ReportEntry>{}, now),
              "0 entries, 0:00:00 in all. This cannot be undone.");
}

}  // namespace
}  // namespace quib
