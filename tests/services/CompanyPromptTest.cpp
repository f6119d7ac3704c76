/*
 * Checks the wording and the choices behind the company screens: delete and currency prompts, the
 * texts and flags of a company page, colour input and the change notification. Nothing here uses a
 * database; values are built in memory and handed straight to the model. The currency checks build
 * on each other: a list of roundings becomes a sentence, and that sentence ends up in the prompt
 * that asks before a currency change. Texts are mostly compared in full, so a change of wording
 * has to be made here too.
 */
#include "model/CompanyPrompt.hpp"

#include <gtest/gtest.h>

#include "model/ColorHexInput.hpp"
#include "platform/DistributedNotifications.hpp"
#include "services/ChangeNotification.hpp"
#include "services/CompanyPage.hpp"

namespace quib {
namespace {

// Rate and amount are in minor units, so 8550 is $85.50 in dollars but 8550 yen in a currency
// without decimals.
Project projectOf(const std::string& name, BillingType type, std::int64_t rate,
                  std::int64_t amount = 0) {
    Project p;
    p.name = name;
    p.billingType = type;
    p.rateMinor = rate;
    p.amountMinor = amount;
    return p;
}

TEST(CompanyPromptTest, DeletePrompts) {
    CompanyPrompt company = CompanyPrompt::deleteCompany("Acme");
    EXPECT_EQ(company.title, "Delete \u201CAcme\u201D?");
    EXPECT_EQ(company.message,
              "This removes Acme, everything in it and all its time. Archive it instead to keep "
              "the history.");
    EXPECT_EQ(company.confirmTitle, "Delete It and All Its Time");
    // Less than a second of time leaves the tracked clause out, as if there were none. From there
    // 45 reads as 45s, and 3900 s, an hour and 300 s, as 1h 05m with padded minutes.
    EXPECT_EQ(CompanyPrompt::deleteProject("Site", 0.5).message,
              "This removes Site, everything in it and all its time. Archive it instead to keep "
              "the history.");
    EXPECT_EQ(CompanyPrompt::deleteProject("Site", 45).message,
              "This removes Site, everything in it and all its time, 45s tracked. Archive it "
              "instead to keep the history.");
    EXPECT_EQ(CompanyPrompt::deleteProject("Site", 3900).message,
              "This removes Site, everything in it and all its time, 1h 05m tracked. Archive it "
              "instead to keep the history.");
}

TEST(CurrencyRoundingTest, ListsOnlyValuesThatChange) {
    // Going from two decimals to none, 8500 is exactly 85 yen and is not listed, while 8550 is
    // 85.5 and rounds up to 86. The billing type decides which figures count: none for a
    // non-billable project, the amount alone for a retainer, both rate and amount for capped
    // hourly, which is why Capped appears twice.
    const std::vector<Project> projects{
        projectOf("Even", BillingType::hourly, 8500),
        projectOf("Odd", BillingType::hourly, 8550),
        projectOf("Free", BillingType::nonBillable, 8550, 1),
        projectOf("Retainer", BillingType::monthlyRetainer, 8550, 100050),
        projectOf("Capped", BillingType::cappedHourly, 8550, 100050),
    };
    std::vector<CurrencyRounding> list =
        CurrencyRounding::list(projects, Currency("USD"), Currency("JPY"), "en_US");
    std::vector<std::string> names;
    for (const CurrencyRounding& r : list) names.push_back(r.projectName);
    EXPECT_EQ(names, (std::vector<std::string>{"Odd", "Retainer", "Capped", "Capped"}));
    EXPECT_EQ(list[0].text(), "Odd $85.50/h becomes \u00A586");
    // More decimals, or the same number of them, lose nothing, so the list is empty even for the
    // odd figures.
    EXPECT_TRUE(
        CurrencyRounding::list(projects, Currency("JPY"), Currency("USD"), "en_US").empty());
    EXPECT_TRUE(
        CurrencyRounding::list(projects, Currency("USD"), Currency("EUR"), "en_US").empty());

    EXPECT_FALSE(CurrencyRounding::sentence({}, "$"));
    // Two roundings are spelled out and the rest counted: four in the list give two examples and
    // "2 more". An empty list gives no sentence at all.
    EXPECT_EQ(CurrencyRounding::sentence(list, "\u00A5"),
              std::optional<std::string>("Rates and fees are rounded to the nearest \u00A5: Odd "
                                         "$85.50/h becomes \u00A586, Retainer $1,000.50 becomes "
                                         "\u00A51,001, and 2 more."));
}

TEST(CompanyPromptTest, CurrencyChangeAsksOnlyWithTimeOrRoundings) {
    Company company;
    company.name = "Acme";
    company.currencyCode = "USD";
    const std::vector<Project> even{projectOf("Even", BillingType::hourly, 8500)};
    // No recorded time and no rounding means there is nothing to warn about, so the result is null
    // and no question is asked.
    EXPECT_FALSE(CompanyPrompt::currencyChangeIfAsked(company, even, "jpy", 0, "en_US"));

    // Recorded time alone is reason enough to ask. The code may come in lower case; the prompt
    // shows it in upper case.
    std::optional<CompanyPrompt> timed =
        CompanyPrompt::currencyChangeIfAsked(company, even, "jpy", 3900, "en_US");
    ASSERT_TRUE(timed);
    EXPECT_EQ(timed->title, "Change Acme to JPY \u2014 Japanese Yen?");
    EXPECT_EQ(timed->message, "Acme has 1h 05m recorded. Past entries will show in \u00A5 too.");
    EXPECT_EQ(timed->confirmTitle, "Change to JPY");

    const std::vector<Project> odd{projectOf("Odd", BillingType::hourly, 8550)};
    std::optional<CompanyPrompt> rounded =
        CompanyPrompt::currencyChangeIfAsked(company, odd, "JPY", 0, "en_US");
    ASSERT_TRUE(rounded);
    // With roundings but no time the message opens differently, since there are no past entries to
    // speak of.
    EXPECT_EQ(rounded->message,
              "Money for Acme will show in \u00A5. Rates and fees are rounded to the nearest "
              "\u00A5: Odd $85.50/h becomes \u00A586.");
}

TEST(CompanyPageTest, AgentAndOrdinaryPages) {
    Company agent;
    agent.name = "Claude";
    agent.agent = "claude";
    LevelNames creator;
    creator.preset = LevelNames::Preset::creator;
    // The agent marker outweighs the second argument: even with true, currency, billing, popover
    // display and adding projects all stay off.
    CompanyPage page(agent, true, creator);
    EXPECT_TRUE(page.isAgent);
    EXPECT_EQ(page.badge, std::optional<std::string>("Agent"));
    EXPECT_FALSE(page.showsCurrency || page.showsBilling || page.showsPopoverDisplay ||
                 page.canAddProjects);
    EXPECT_EQ(page.note, std::optional<std::string>(
                             "Claude's own record: one video per repository, made as it records. "
                             "Never billable, not in the popover. Turned on and off in Settings "
                             "\u203A Agents."));
    EXPECT_EQ(page.noProjectsText,
              "No Videos yet. One is made for each repository Claude records in.");

    LevelNames gigs;
    gigs.preset = LevelNames::Preset::custom;
    // Singular and plural are given separately: the note uses the singular, the text for an empty
    // list the plural. A custom word keeps its capital inside the sentence, unlike the preset's
    // "video".
    gigs.custom[LevelNames::Level::project] = {"Gig", "Gigs"};
    EXPECT_NE(CompanyPage(agent, false, gigs).note->find("one Gig per"), std::string::npos);

    Company mine;
    mine.name = "Acme";
    CompanyPage ordinary(mine, false, gigs);
    EXPECT_FALSE(ordinary.isAgent);
    EXPECT_FALSE(ordinary.badge);
    EXPECT_FALSE(ordinary.showsCurrency);
    EXPECT_TRUE(ordinary.canAddProjects);
    EXPECT_EQ(ordinary.noProjectsText, "No Gigs yet. Add one to start a timer.");
    EXPECT_EQ(ordinary.archivedHelp, "Hidden from the popover. Its time stays in Reports.");
}

TEST(ColorHexInputTest, AcceptsSixAsciiHexDigits) {
    // Surrounding whitespace and one leading # are optional on input. The result has the # and
    // upper-case digits whatever was typed.
    for (const char* text : {"ff8800", "#ff8800", "  #Ff8800\n"}) {
        EXPECT_EQ(ColorHexInput::parsed(text), std::optional<std::string>("#FF8800")) << text;
    }
    // "+ff880" has six characters but a sign is no digit, which a general number parser might let
    // through. The last entry is six full-width zeros, digits in Unicode but not in ASCII.
    for (const char* text : {"##ff8800", "#fff", "ff88", "gg0000", "+ff880",
                             "\uFF10\uFF10\uFF10"
                             "\uFF10\uFF10\uFF10"}) {
        EXPECT_FALSE(ColorHexInput::parsed(text)) << text;
    }
}

TEST(ChangeNotificationTest, PostsTheChangedName) {
    InProcessNotificationCenter center;
    int heard = 0;
    center.addObserver("com.dravilon.quib.changed", [&](const DistributedNotification& note) {
        ++heard;
        EXPECT_TRUE(note.userInfo.empty());
    });
    ChangeNotification::post(center);
    // The count is read right after posting, so the observer has to run before post returns, and
    // exactly once.
    EXPECT_EQ(heard, 1);
}

}  // namespace
}  // namespace quib
